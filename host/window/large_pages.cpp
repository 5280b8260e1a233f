// SDL's memory with its large blocks on 2 MiB pages: see large_pages.hpp.
#include "host/window/large_pages.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace telvo::large_pages {

namespace {

// The blocks mapped apart; a process has a few (a window's surface, its renderer's buffers).
// When the table is full, further large blocks come from the C library.
struct Block {
    void* start = nullptr;  // null: a free slot
    std::size_t size = 0;  // as asked for
    void* mapping = nullptr;
    std::size_t mapped = 0;
};
constexpr int block_capacity = 32;
std::mutex table_mutex;
Block table[block_capacity];

void* map_apart(std::size_t size) {
    const std::size_t length = (size + page_size - 1) / page_size * page_size;
    if (length < size) return nullptr;
    // One page more than the block, so that it can start on a page boundary.
    const std::size_t mapped = length + page_size;
    void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(mapping) + page_size - 1) & ~(page_size - 1);
    void* start = reinterpret_cast<void*>(at);
    ::madvise(start, length, MADV_HUGEPAGE);  // only advice: refused, the pages are ordinary ones
    const std::lock_guard<std::mutex> lock(table_mutex);
    for (Block& block : table)
        if (block.start == nullptr) {
            block = Block{start, size, mapping, mapped};
            return start;
        }
    ::munmap(mapping, mapped);
    return nullptr;
}

// The block's entry, or null; the caller holds the lock.
Block* find(const void* start) {
    if (start == nullptr) return nullptr;
    for (Block& block : table)
        if (block.start == start) return &block;
    return nullptr;
}

}  // namespace

void* allocate(std::size_t size) {
    if (size >= large_from)
        if (void* block = map_apart(size)) return block;
    return std::malloc(size);
}

void* allocate_zeroed(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    if (count * size >= large_from)
        if (void* block = map_apart(count * size)) return block;  // fresh mappings are zeroed
    return std::calloc(count, size);
}

void release(void* block) {
    if (block == nullptr) return;
    {
        const std::lock_guard<std::mutex> lock(table_mutex);
        if (Block* entry = find(block)) {
            const Block gone = *entry;
            *entry = Block{};
            ::munmap(gone.mapping, gone.mapped);
            return;
        }
    }
    std::free(block);
}

void* reallocate(void* block, std::size_t size) {
    if (block == nullptr) return allocate(size);
    std::size_t old_size = 0;
    bool apart = false;
    {
        const std::lock_guard<std::mutex> lock(table_mutex);
        if (Block* entry = find(block)) {
            apart = true;
            old_size = entry->size;
            // Shrinking within the mapping, or growing within its pages, keeps the block.
            const std::size_t room = entry->mapped - page_size;
            if (size >= large_from && size <= room) {
                entry->size = size;
                return block;
            }
        }
    }
    if (!apart && size < large_from) return std::realloc(block, size);
    if (!apart) old_size = ::malloc_usable_size(block);
    void* moved = allocate(size);
    if (moved == nullptr) return nullptr;  // the old block stays, as realloc leaves it
    std::memcpy(moved, block, old_size < size ? old_size : size);
    release(block);
    return moved;
}

bool mapped_apart(const void* block) {
    const std::lock_guard<std::mutex> lock(table_mutex);
    return find(block) != nullptr;
}

}  // namespace telvo::large_pages
