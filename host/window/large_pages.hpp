// Memory for SDL whose large blocks lie on 2 MiB pages. A window drawn in software keeps its
// picture in one such block (the window's surface, 2.7 MB at 960 x 720), and a pulse frame
// rewrites most of it after the program has slept: with 4 KiB pages each frame first walks the
// page tables for some 700 pages gone cold; with 2 MiB pages, for two.
//
// The blocks from 1 MiB up are mapped apart, 2 MiB-aligned, with the kernel asked to back them
// with large pages (where it does not, they are ordinary pages); the others are the C library's.
// A block that was not allocated here (SDL's, from before these functions were given to it) is
// told apart by address and handed to the C library.
#pragma once

#include <cstddef>

namespace telvo::large_pages {

void* allocate(std::size_t size);
void* allocate_zeroed(std::size_t count, std::size_t size);
void* reallocate(void* block, std::size_t size);
void release(void* block);

// Whether `block` is one of the blocks mapped apart.
bool mapped_apart(const void* block);

// The size from which blocks are mapped apart, and their alignment.
inline constexpr std::size_t large_from = std::size_t{1} << 20;
inline constexpr std::size_t page_size = std::size_t{2} << 20;

}  // namespace telvo::large_pages
