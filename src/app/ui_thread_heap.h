#pragma once

namespace parvelo {

/// Keeps the UI thread's heap from growing and shrinking in small steps.
///
/// Growing or trimming the heap takes the process's address-space lock for writing. Each
/// password hash maps and fills tens of MiB while holding that lock for reading, so a UI thread
/// that happens to grow its heap meanwhile waits for the whole fill (20–40 ms measured, two
/// hashes at once). With the heap grown in large steps, kept when freed, and mid-sized buffers
/// taken from it rather than mapped one by one, the UI thread almost never asks for the lock.
/// Call once, first thing in main(), before any thread starts. Does nothing where the C library
/// offers no such settings.
void keepUiThreadHeapSteady();

} // namespace parvelo
