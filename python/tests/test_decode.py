"""nxpdf417 on pictures of real zint symbols (fixtures/make_fixtures.sh):
every kind of image it takes, files and their pages, Macro and ECI fields,
every error with its type and message, threads."""
import concurrent.futures
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest
from PIL import Image

import nxpdf417

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
TEXT = b"nxpdf417 test: Hello, PDF417!"


def fixture(name):
    return os.path.join(FIXTURES, name)


def grey(name):
    return np.asarray(Image.open(fixture(name)).convert("L"))


def on_canvas(picture, x, y, width=500, height=300):
    """The picture on a white canvas with its top-left at (x, y)."""
    canvas = np.full((height, width) + picture.shape[2:], 255, np.uint8)
    canvas[y:y + picture.shape[0], x:x + picture.shape[1]] = picture
    return canvas


def rgba_ink(g):
    """Black ink whose opacity is the darkness: laid on white, the grey picture."""
    out = np.zeros(g.shape + (4,), np.uint8)
    out[..., 3] = 255 - g
    return out


def flipped_back(g):
    """The picture as a view with a negative row stride (rows upward in memory)."""
    return np.ascontiguousarray(g[::-1])[::-1]


# (what, image maker, corner offset): each decodes to TEXT, its corners those
# of the plain grey picture moved by the offset.
IMAGES = [
    ("grey", lambda g: g, (0, 0)),
    ("grey, Fortran order", lambda g: np.asfortranarray(g), (0, 0)),
    ("RGB", lambda g: np.stack([g, g, g], axis=2), (0, 0)),
    ("RGB tinted", lambda g: np.stack([g, np.maximum(g, 40), g // 2 + 127], axis=2), (0, 0)),
    ("RGBA ink on transparent", rgba_ink, (0, 0)),
    ("crop of a larger page", lambda g: on_canvas(g, 70, 45)[20:, 30:], (40, 25)),
    ("RGB crop", lambda g: np.stack([on_canvas(g, 70, 45)] * 3, axis=2)[20:, 30:], (40, 25)),
    ("rows upward in memory", flipped_back, (0, 0)),
    ("memoryview", lambda g: memoryview(np.ascontiguousarray(g)), (0, 0)),
]


@pytest.mark.parametrize("what,make,offset", IMAGES, ids=[c[0] for c in IMAGES])
def test_every_image_layout_gives_the_symbol(what, make, offset):
    g = grey("text.png")
    reference = nxpdf417.decode(g)
    assert [s.bytes for s in reference] == [TEXT]
    symbols = nxpdf417.decode(make(g))
    assert [s.bytes for s in symbols] == [TEXT]
    assert symbols[0].text == TEXT.decode()
    expected = tuple((x + offset[0], y + offset[1]) for x, y in reference[0].corners)
    assert symbols[0].corners == expected


def test_a_turned_view_and_a_search_rectangle():
    g = on_canvas(grey("text.png"), 100, 80)
    full = nxpdf417.decode(g)
    assert [s.bytes for s in full] == [TEXT]
    # Turned half round through strides only: no copy was made by numpy.
    turned = g[::-1, ::-1]
    assert [s.bytes for s in nxpdf417.decode(turned)] == [TEXT]
    # The rectangle holding the symbol finds it, with corners of the whole picture.
    inside = nxpdf417.decode(g, rect=(90, 70, 420, 170))
    assert [s.bytes for s in inside] == [TEXT]
    assert inside[0].corners == full[0].corners
    assert nxpdf417.decode(g, rect=(0, 200, 499, 299)) == []


@pytest.mark.parametrize("mode", ["1", "L", "RGB", "RGBA", "P", "LA", "I", "CMYK"])
def test_pil_images_of_every_mode(mode):
    image = Image.open(fixture("text.png")).convert(mode)
    assert image.mode == mode
    assert [s.bytes for s in nxpdf417.decode(image)] == [TEXT]


def test_pil_palette_image_with_transparency():
    g = grey("text.png")
    image = Image.fromarray(rgba_ink(g), "RGBA").convert("P")
    assert [s.bytes for s in nxpdf417.decode(image)] == [TEXT]


def test_multi_page_tiff_every_page_with_its_number():
    symbols = nxpdf417.decode_file(fixture("pages.tif"))
    assert [(s.page, s.bytes) for s in symbols] == [
        (0, b"page one"), (2, b"page three, first"), (2, b"page three, second"), (3, b"page four")]
    assert all(s.rows >= 3 and s.columns == 2 and s.ec_level == 2 for s in symbols)
    # A path object, and max_count per page.
    import pathlib
    limited = nxpdf417.decode_file(pathlib.Path(fixture("pages.tif")), max_count=1)
    assert [(s.page, s.bytes) for s in limited] == [(0, b"page one"), (2, b"page three, first"), (3, b"page four")]


def test_details_of_a_symbol_and_its_repr():
    (s,) = nxpdf417.decode_file(fixture("text.png"))
    assert (s.rows, s.columns, s.ec_level, s.compact, s.reader_init) == (8, 4, 2, False, False)
    assert (s.errors_corrected, s.erasures_corrected, s.orientation) == (0, 0, 0)
    assert 1.8 < s.module_width < 2.2
    assert s.macro is None and s.eci == ()
    assert s.corners == ((16, 16), (16, 63), (289, 16), (289, 63))
    assert repr(s) == ("Symbol(text='nxpdf417 test: Hello, PDF417!', page=0, "
                       "corners=[(16, 16), (16, 63), (289, 16), (289, 63)], rows=8, columns=4, ec_level=2, "
                       "orientation=0)")
    # A turned picture: the orientation follows the rows.
    turned = nxpdf417.decode(np.rot90(grey("text.png")))
    assert [t.bytes for t in turned] == [TEXT] and turned[0].orientation in (89, 90, 91)


def test_eci_text_and_designators():
    symbols = nxpdf417.decode_file(fixture("eci.png"))
    found = {s.text: s for s in symbols}
    assert set(found) == {"Привет, мир", "Grüße € 東京", "déjà vu, € 東京"}
    assert found["Привет, мир"].eci == (nxpdf417.Eci(7, 0),)
    assert found["Привет, мир"].bytes == "Привет, мир".encode("iso8859-5")
    assert found["Grüße € 東京"].eci == (nxpdf417.Eci(26, 0),)
    mixed = found["déjà vu, € 東京"]
    assert mixed.eci == ((3, 0), (26, 9))
    assert mixed.bytes == "déjà vu, ".encode("latin-1") + "€ 東京".encode()
    assert "eci=[3@0, 26@9]" in repr(mixed)


def test_macro_fields_and_join():
    symbols = nxpdf417.decode_file(fixture("macro.png"))
    assert [s.macro.segment_index for s in symbols] == [2, 0, 1]
    for s in symbols:
        assert (s.macro.file_id, s.macro.segment_count) == ("123456", 3)
        assert s.macro.last_segment == (s.macro.segment_index == 2)
        assert s.macro.file_name is None and s.macro.checksum is None
    assert repr(symbols[0].macro) == "Macro(segment_index=2, file_id='123456', segment_count=3, last_segment=True)"

    (message,) = nxpdf417.join_macro(symbols)
    assert message.complete and message.missing == () and message.problems == ()
    assert message.bytes == b"Segment 1 of the manifest; Segment 2 of the manifest; Segment 3 of the manifest; "
    assert message.text == message.bytes.decode()
    assert [s.macro.segment_index for s in message.segments] == [0, 1, 2]
    assert (message.macro.file_id, message.macro.segment_count) == ("123456", 3)

    # A segment missing, one found twice, and symbols that are no segments.
    partial = nxpdf417.join_macro([symbols[0], symbols[1], symbols[1]] + nxpdf417.decode_file(fixture("text.png")))
    (message,) = partial
    assert not message.complete and message.missing == (1,) and message.problems == ()


def test_join_keeps_an_eci_in_force_into_the_next_segment():
    (s,) = [t for t in nxpdf417.decode_file(fixture("eci.png")) if t.eci == ((7, 0),)]
    first = nxpdf417.Symbol(**{**s.__dict__, "macro": nxpdf417.Macro(segment_index=0, file_id="9", segment_count=2)})
    second = nxpdf417.Symbol(**{**s.__dict__, "eci": (), "macro": nxpdf417.Macro(segment_index=1, file_id="9",
                                                                                  segment_count=2)})
    (message,) = nxpdf417.join_macro([second, first])
    assert message.complete
    assert message.text == "Привет, мир" * 2
    assert message.eci == ((7, 0),)


def test_pickles_for_other_processes():
    import pickle
    symbols = nxpdf417.decode_file(fixture("macro.png"))
    assert pickle.loads(pickle.dumps(symbols)) == symbols


NOT_ACCEPTED = ("accepted a numpy array, a PIL image or an object with the buffer protocol, of uint8: "
                "(height, width) grey, (height, width, 3) RGB or (height, width, 4) RGBA")
G = np.full((20, 30), 255, np.uint8)
ERRORS = [
    ("a string", lambda: nxpdf417.decode("text.png"), TypeError, "image is str: " + NOT_ACCEPTED),
    ("float pixels", lambda: nxpdf417.decode(np.zeros((20, 30))), TypeError,
     "image of dtype float64: " + NOT_ACCEPTED),
    ("16-bit pixels", lambda: nxpdf417.decode(np.zeros((20, 30), np.uint16)), TypeError,
     "image of dtype uint16: " + NOT_ACCEPTED),
    ("two channels", lambda: nxpdf417.decode(np.zeros((20, 30, 2), np.uint8)), ValueError,
     "image of shape (20, 30, 2): " + NOT_ACCEPTED),
    ("one dimension", lambda: nxpdf417.decode(np.zeros(30, np.uint8)), ValueError,
     "image of shape (30,): " + NOT_ACCEPTED),
    ("one row", lambda: nxpdf417.decode(np.zeros((1, 30), np.uint8)), ValueError,
     "image of shape (1, 30): a picture needs at least 2 x 2 pixels"),
    ("rect reversed", lambda: nxpdf417.decode(G, rect=(10, 5, 4, 9)), ValueError,
     "rect (10, 5, 4, 9) does not fit the picture of 30 x 20: accepted (left, top, right, bottom), inclusive "
     "pixels with 0 <= left < right <= 29 and 0 <= top < bottom <= 19"),
    ("rect outside", lambda: nxpdf417.decode(G, rect=[0, 0, 30, 19]), ValueError,
     "rect [0, 0, 30, 19] does not fit the picture of 30 x 20: accepted (left, top, right, bottom), inclusive "
     "pixels with 0 <= left < right <= 29 and 0 <= top < bottom <= 19"),
    ("rect of three", lambda: nxpdf417.decode(G, rect=(0, 0, 5)), TypeError,
     "rect is (0, 0, 5): accepted (left, top, right, bottom), inclusive pixels with 0 <= left < right <= 29 "
     "and 0 <= top < bottom <= 19"),
    ("rect of floats", lambda: nxpdf417.decode(G, rect=(0.0, 0, 5, 5)), TypeError,
     "rect is (0.0, 0, 5, 5): accepted (left, top, right, bottom), inclusive pixels with 0 <= left < right "
     "<= 29 and 0 <= top < bottom <= 19"),
    ("max_count 0", lambda: nxpdf417.decode(G, max_count=0), ValueError, "max_count is 0: accepted 1 to 500"),
    ("max_count text", lambda: nxpdf417.decode(G, max_count="5"), TypeError,
     "max_count is str: accepted an int from 1 to 500"),
    ("path of a number", lambda: nxpdf417.decode_file(5), TypeError,
     "path is int: accepted str, bytes or os.PathLike"),
]


@pytest.mark.parametrize("what,call,error,message", ERRORS, ids=[c[0] for c in ERRORS])
def test_errors_of_arguments(what, call, error, message):
    with pytest.raises(error) as caught:
        call()
    assert str(caught.value) == message


def test_errors_of_files(tmp_path):
    missing = str(tmp_path / "missing.png")
    with pytest.raises(FileNotFoundError) as caught:
        nxpdf417.decode_file(missing)
    assert caught.value.filename == missing and caught.value.symbols == []
    assert str(caught.value) == f"[Errno 2] No such file or directory: '{missing}'"

    with pytest.raises(IsADirectoryError):
        nxpdf417.decode_file(tmp_path)

    text = tmp_path / "notes.png"
    text.write_text("no picture here\n")
    with pytest.raises(ValueError) as caught:
        nxpdf417.decode_file(text)
    reason = str(caught.value)
    assert reason.startswith(f"{text}: ") and len(reason) > len(f"{text}: ")
    # The same reason pdf417decode gives (it prints "pdf417decode: FILE: reason").
    tool = os.environ.get("NXPDF417_CLI")
    if tool:
        run = subprocess.run([tool, str(text)], capture_output=True, text=True)
        assert run.stderr.strip() == f"pdf417decode: {reason}"

    # A PNG cut short: the page reader's reason.
    cut = tmp_path / "cut.png"
    cut.write_bytes(open(fixture("text.png"), "rb").read()[:120])
    with pytest.raises(ValueError) as caught:
        nxpdf417.decode_file(cut)
    assert str(caught.value).startswith(f"{cut}: ")


MEMORY_SCRIPT = textwrap.dedent("""
    import resource, sys
    import numpy as np
    from PIL import Image
    import nxpdf417
    first, path = sys.argv[1], sys.argv[2]
    # The first page holds a symbol; the second, 8000 x 8000 grey, is loaded
    # and then too large for the memory left to decode it. Its dark dots, one
    # every 16 pixels, leave no part of it blank, so the whole page is looked
    # at (a blank page would need little more than its own pixels).
    big = np.full((8000, 8000), 255, np.uint8); big[::16, ::16] = 0
    Image.open(first).save(path, save_all=True, append_images=[Image.fromarray(big)], compression="tiff_lzw")
    del big
    used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
    for extra in range(64, 512, 16):  # the least room in which the page loads
        resource.setrlimit(resource.RLIMIT_AS, (used + (extra << 20), resource.RLIM_INFINITY))
        try:
            nxpdf417.decode_file(path)
            print("decoded"); break
        except MemoryError as e:
            if "not enough memory to decode" in str(e):
                print("MemoryError", [s.bytes for s in e.symbols], e); break
        except ValueError:
            pass
""")


def test_memory_running_out_keeps_the_symbols_decoded_before(tmp_path):
    path = tmp_path / "two.tif"
    run = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, fixture("text.png"), str(path)],
                         capture_output=True, text=True, timeout=300)
    assert run.stdout.strip() == (f"MemoryError [{TEXT!r}] {path}: page 2: not enough memory to decode "
                                  "(the symbols decoded before are kept)"), run.stdout + run.stderr


def pictures():
    g = grey("text.png")
    return [g, np.stack([g] * 3, axis=2), g[::-1, ::-1], on_canvas(g, 70, 45)[10:, 20:],
            grey("eci.png"), grey("macro.png"), np.rot90(grey("macro.png"))]


def test_threads_give_the_results_of_one_thread():
    images = pictures()
    serial = [nxpdf417.decode(image) for image in images]
    assert all(serial)
    jobs = [i % len(images) for i in range(8 * 12)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda i: (i, nxpdf417.decode(images[i])), jobs))
        files = list(pool.map(lambda _: nxpdf417.decode_file(fixture("pages.tif")), range(16)))
    for i, symbols in results:
        assert symbols == serial[i]
    reference = nxpdf417.decode_file(fixture("pages.tif"))
    assert all(f == reference for f in files)


def test_the_interpreter_runs_on_while_a_picture_is_decoded():
    page = np.full((3000, 4000), 255, np.uint8)
    page[::7, ::3] = 0  # busy texture: the detection has work to do
    done = threading.Event()
    worker = threading.Thread(target=lambda: (nxpdf417.decode(page), done.set()))
    ticks = 0
    worker.start()
    while not done.is_set():
        ticks += 1
    worker.join()
    assert ticks > 1000
