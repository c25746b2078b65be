#!/usr/bin/python3
"""Pages for comparing two builds of the location: zint symbols of 1 to 3
pixel modules, several per page, turned by any angle, some seen in
perspective, some running off the page's edge, some of low contrast, on
paper with noise, text-like strokes and smudges. Each page is a PNG (some
PGM) of grey pixels; a fixed random start makes the same pages every time.

usage: make_pages.py OUTDIR [COUNT] [RANDOM_START]
"""
import os
import random
import subprocess
import sys

import numpy as np
from PIL import Image, ImageFilter


def zint_modules(data, columns, ec):
    """The symbol's modules (1 dark) as rows of a numpy array."""
    out = subprocess.run(['zint', '-b', '55', '--dump', '--cols=%d' % columns, '--secure=%d' % ec, '-d', data],
                         capture_output=True, check=True).stdout.decode()
    rows = []
    for line in out.split('\n'):
        line = line.strip()
        if not line:
            continue
        bits = ''.join('{:08b}'.format(int(h, 16)) for h in line.split())
        rows.append([int(b) for b in bits])
    nbits = len(rows[0])
    width = (nbits - 1) // 17 * 17 + 1
    return np.array([r[:width] for r in rows], dtype=np.uint8)


def render(modules, module, row_height, dark, light, quiet):
    """The symbol at module pixels a module, with a quiet zone of quiet modules."""
    h, w = modules.shape
    img = np.repeat(np.repeat(modules, row_height, axis=0), module, axis=1)
    q = quiet * module
    out = np.zeros((img.shape[0] + 2 * q, img.shape[1] + 2 * q), dtype=np.uint8)
    out[q:q + img.shape[0], q:q + img.shape[1]] = img
    return np.where(out == 1, dark, light).astype(np.uint8)


def perspective_coeffs(src, dst):
    """PIL's perspective coefficients mapping output points dst to input points src."""
    m = []
    for (x, y), (u, v) in zip(dst, src):
        m.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        m.append([0, 0, 0, x, y, 1, -v * x, -v * y])
    a = np.array(m, dtype=np.float64)
    b = np.array(src, dtype=np.float64).reshape(8)
    return np.linalg.solve(a, b).tolist()


def place(page, sym, rng, edge):
    """Turns (or warps) sym and darkens page with it; edge: let it run off the page."""
    H, W = page.shape
    im = Image.fromarray(255 - sym)  # dark on a black ground: turning fills black
    if rng.random() < 0.25:
        # Perspective: the far side shorter.
        w, h = im.size
        k = rng.uniform(0.08, 0.25) * h
        dst = [(0, 0), (w, k), (w, h - k), (0, h)]
        src = [(0, 0), (w, 0), (w, h), (0, h)]
        im = im.transform((w, h), Image.PERSPECTIVE, perspective_coeffs(src, dst), Image.BILINEAR)
    angle = rng.choice([0, 90, 180, 270, rng.uniform(0, 360), rng.uniform(-12, 12)])
    im = im.rotate(angle, resample=Image.BILINEAR, expand=True)
    arr = 255 - np.asarray(im, dtype=np.int32)
    sh, sw = arr.shape
    if edge:
        side = rng.randrange(4)
        cut = rng.uniform(0.0, 0.25)
        if side == 0:
            x, y = -int(cut * sw), rng.randrange(0, max(1, H - sh))
        elif side == 1:
            x, y = W - sw + int(cut * sw), rng.randrange(0, max(1, H - sh))
        elif side == 2:
            x, y = rng.randrange(0, max(1, W - sw)), -int(cut * sh)
        else:
            x, y = rng.randrange(0, max(1, W - sw)), H - sh + int(cut * sh)
    else:
        x = rng.randrange(0, max(1, W - sw))
        y = rng.randrange(0, max(1, H - sh))
    x0, y0 = max(0, x), max(0, y)
    x1, y1 = min(W, x + sw), min(H, y + sh)
    if x1 <= x0 or y1 <= y0:
        return
    part = arr[y0 - y:y1 - y, x0 - x:x1 - x]
    page[y0:y1, x0:x1] = np.minimum(page[y0:y1, x0:x1], part)


def clutter(page, rng):
    """Text-like strokes and a smudge or two."""
    H, W = page.shape
    for _ in range(rng.randrange(0, 80)):
        x, y = rng.randrange(W), rng.randrange(H)
        w, h = rng.randrange(1, 12), rng.randrange(1, 20)
        page[y:y + h, x:x + w] = np.minimum(page[y:y + h, x:x + w], rng.randrange(0, 120))
    for _ in range(rng.randrange(0, 3)):
        x, y = rng.randrange(W), rng.randrange(H)
        r = rng.randrange(20, 200)
        yy, xx = np.ogrid[:H, :W]
        blob = ((xx - x) ** 2 + (yy - y) ** 2) < r * r
        page[blob] = np.minimum(page[blob], page[blob] - rng.randrange(5, 40))


def make_page(rng, nprng):
    W, H = rng.choice([(2480, 3508), (1700, 2200), (1600, 1200), (1200, 900), (900, 700)])
    paper = rng.randrange(200, 256)
    page = np.full((H, W), paper, dtype=np.int32)
    if rng.random() < 0.5:
        clutter(page, rng)
    low = rng.random() < 0.2
    for k in range(rng.randrange(1, 5)):
        n = rng.randrange(5, 160)
        data = ''.join(rng.choice('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -./') for _ in range(n))
        modules = zint_modules(data, rng.randrange(2, 9), rng.randrange(1, 5))
        module = rng.choice([1, 2, 2, 3])
        row_height = module * rng.choice([3, 3, 4, 5])
        dark = rng.randrange(120, 180) if low else rng.randrange(0, 70)
        sym = render(modules, module, row_height, dark, paper, rng.choice([0, 1, 2, 2, 4]))
        place(page, sym, rng, edge=rng.random() < 0.25)
    sigma = rng.choice([0, 0, 1, 2, 4, 6])
    if sigma:
        page = page + nprng.normal(0, sigma, page.shape)
    img = Image.fromarray(np.clip(page, 0, 255).astype(np.uint8))
    if rng.random() < 0.25:
        img = img.filter(ImageFilter.GaussianBlur(rng.uniform(0.3, 0.9)))
    return img


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    start = int(sys.argv[3]) if len(sys.argv) > 3 else 417
    os.makedirs(out, exist_ok=True)
    rng = random.Random(start)
    nprng = np.random.default_rng(start)
    for i in range(count):
        img = make_page(rng, nprng)
        ext = 'pgm' if i % 5 == 4 else 'png'
        img.save(os.path.join(out, 'page%04d.%s' % (i, ext)))


if __name__ == '__main__':
    main()
