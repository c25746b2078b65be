// When the library is loaded, its code and constant tables are mapped in
// with one request, so that the first decode of a process does not stop for
// a page fault each time it reaches code or a table not yet mapped (the same
// reason the library binds its symbols when it is loaded). The pages come
// from the file cache; nothing is copied, and a system without the request
// maps them on first use as before. Sanitizer builds leave it out.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <link.h>
#include <sys/mman.h>

#include <cstdint>

#if defined(MADV_POPULATE_READ)
namespace {

// The loaded object holding the address self: its read-only segments.
int MapOwnReadOnlySegments(dl_phdr_info *info, std::size_t, void *self) {
    const auto at = reinterpret_cast<uintptr_t>(self);
    bool own = false;
    for (int i = 0; i < info->dlpi_phnum && !own; ++i) {
        const auto &segment = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        own = segment.p_type == PT_LOAD && at >= start && at - start < segment.p_memsz;
    }
    if (!own) return 0;
    constexpr uintptr_t kPage = 4096;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
        const uintptr_t start = (info->dlpi_addr + segment.p_vaddr) & ~(kPage - 1);
        const uintptr_t end = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
        madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_READ);
    }
    return 1;
}

__attribute__((constructor)) void MapCodeWhenLoaded() {
    dl_iterate_phdr(MapOwnReadOnlySegments, reinterpret_cast<void *>(&MapCodeWhenLoaded));
}

}  // namespace
#endif
#endif
