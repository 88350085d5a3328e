// Heap growth for the C library's allocator: _sbrk moves the heap end up from _end (the first byte
// after .bss, rounded to 8) towards a fixed limit _Min_Stack_Size below _estack, the room kept for
// the main stack. The limit is that fixed address, not the live stack pointer: a stack that grows
// past it into the heap is not detected. No lock: the heap is used from one context at a time.
#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {
// Linker-script symbols: only their addresses mean something. _Min_Stack_Size is absolute, so its
// address is its value.
extern std::uint8_t _end;
extern std::uint8_t _estack;
extern std::uint8_t _Min_Stack_Size;

void* _sbrk(std::ptrdiff_t incr);
}

// Current heap end; null (in .bss) until the first call. Private to this unit; the asm label keeps
// its symbol unmangled, so debuggers and tests find it by this name.
static std::uint8_t* __sbrk_heap_end asm("__sbrk_heap_end") = nullptr;

// Returns the previous heap end and advances it by `incr` (which may be negative; there is no lower
// bound), or refuses with ENOMEM and (void*)-1, leaving the end where it was, when the new end
// would lie above the limit. An end exactly at the limit is accepted.
extern "C" void* _sbrk(std::ptrdiff_t incr) {
  const std::uintptr_t max_heap = reinterpret_cast<std::uintptr_t>(&_estack) -
                                  reinterpret_cast<std::uintptr_t>(&_Min_Stack_Size);
  if (__sbrk_heap_end == nullptr) {
    __sbrk_heap_end = &_end;
  }
  // Unsigned address arithmetic: a negative incr that would wrap below 0 lands far above the
  // limit and is refused rather than handing out the top of the address space.
  const std::uintptr_t current = reinterpret_cast<std::uintptr_t>(__sbrk_heap_end);
  if (current + static_cast<std::uintptr_t>(incr) > max_heap) {
    errno = ENOMEM;
    return reinterpret_cast<void*>(-1);
  }
  std::uint8_t* const prev_heap_end = __sbrk_heap_end;
  __sbrk_heap_end = reinterpret_cast<std::uint8_t*>(current + static_cast<std::uintptr_t>(incr));
  return prev_heap_end;
}
