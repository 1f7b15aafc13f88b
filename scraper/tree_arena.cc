#include "scraper/tree_arena.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "scraper/page_model.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TREE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TREE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TREE_POISON(p, n) ((void)(p), (void)(n))
#define TREE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// AUDIT_TREE_ARENA=0 builds without arenas: libxml2 keeps the heap's
// allocator, and every scope leaves it there.
#ifndef AUDIT_TREE_ARENA
#define AUDIT_TREE_ARENA 1
#endif

namespace audit::page {

namespace {

// Each block handed out is preceded by a header: its size (the low 40 bits)
// and the epoch of the scope that cut it (the high 24; 0 once freed). 8-byte
// alignment is all libxml2's structures need (pointers, doubles), and a
// node then takes 128 bytes with its header.
constexpr size_t kHeader = 8;
constexpr size_t kAlign = 8;
constexpr int kEpochShift = 40;
constexpr uint64_t kSizeMask = (uint64_t{1} << kEpochShift) - 1;
constexpr uint32_t kEpochMask = (1u << (64 - kEpochShift)) - 1;

// The reserved range: up to kSlots slots, one per arena, each of two halves
// of kHalf that the arena's scopes take in turn. A half bounds one page's
// tree (a page's tree takes 7 to 13 times its bytes: 4 GB holds the tree of
// any page up to the largest body cap, and more arenas than slots leave the
// rest on the heap). Reserved without access; an arena commits a half as
// its trees grow.
constexpr size_t kHalf = size_t{4} << 30;
constexpr size_t kSlotSize = 2 * kHalf;
constexpr int kSlots = 64;
constexpr size_t kPage = 4096;
// Commits grow with what the slot has committed, by at least this and at
// most kLargestStep: a page of a few MB needs few of them.
constexpr size_t kSmallestStep = 64 << 10;
constexpr size_t kLargestStep = 8 << 20;

// Set once, before libxml2's allocator is installed, never changed after.
uintptr_t range_begin = 0;
size_t range_size = 0;
int range_slots = 0;

std::mutex slot_mutex;
uint64_t slots_taken = 0;  // by bit

// Read at every libxml2 allocation: the initial-exec model spares a call
// per read (the library is linked, never opened at run time).
__attribute__((tls_model("initial-exec"))) thread_local TreeArena* current = nullptr;
// The heap bytes libxml2 was given on this thread less those it gave back
// here (by the blocks' usable sizes): what a parse outside an arena holds.
__attribute__((tls_model("initial-exec"))) thread_local int64_t heap_bytes = 0;
// libxml2's allocations that failed on this thread (failures_on_thread),
// and how many more it makes before one is refused (0: none is).
__attribute__((tls_model("initial-exec"))) thread_local uint64_t failures = 0;
__attribute__((tls_model("initial-exec"))) thread_local uint64_t refuse_in = 0;

void* counted(void* p, size_t n) {
  if (p == nullptr && n > 0) ++failures;
  return p;
}

bool refused() { return refuse_in != 0 && --refuse_in == 0; }

int64_t usable(void* p) { return p != nullptr ? static_cast<int64_t>(malloc_usable_size(p)) : 0; }

void* heap_malloc(size_t n) {
  void* p = std::malloc(n);
  heap_bytes += usable(p);
  return p;
}

void heap_free(void* p) {
  heap_bytes -= usable(p);
  std::free(p);
}

void* heap_realloc(void* p, size_t n) {
  const int64_t before = usable(p);
  void* moved = std::realloc(p, n);
  if (moved != nullptr || n == 0) heap_bytes += usable(moved) - before;
  return moved;
}

[[noreturn]] void die(const char* why) {
  std::fprintf(stderr, "siteaudit: tree arena: %s\n", why);
  std::abort();
}

constexpr const char* kNotInScope =
    "a tree block was freed outside the scope that made it (after the scope ended, or on "
    "another thread)";

bool in_range(const void* p) { return reinterpret_cast<uintptr_t>(p) - range_begin < range_size; }

// Epochs go 1, 2, ... and wrap past 0, which marks a freed block.
uint32_t next_epoch(uint32_t epoch) { return std::max<uint32_t>((epoch + 1) & kEpochMask, 1); }

size_t rounded(size_t n) { return (std::max<size_t>(n, 1) + kAlign - 1) & ~(kAlign - 1); }
size_t page_rounded(size_t n) { return (n + kPage - 1) & ~(kPage - 1); }

uint64_t read_header(const void* p) {
  const char* header = static_cast<const char*>(p) - kHeader;
  TREE_UNPOISON(header, kHeader);
  uint64_t h;
  std::memcpy(&h, header, sizeof h);
  TREE_POISON(header, kHeader);
  return h;
}

void write_header(void* p, size_t size, uint32_t epoch) {
  char* header = static_cast<char*>(p) - kHeader;
  const uint64_t h = size | (uint64_t{epoch} << kEpochShift);
  TREE_UNPOISON(header, kHeader);
  std::memcpy(header, &h, sizeof h);
  TREE_POISON(header, kHeader);
}

// Gives committed bytes back to the system and takes their access away.
void decommit(char* p, size_t n) {
  if (n == 0) return;
  TREE_UNPOISON(p, n);
  madvise(p, n, MADV_DONTNEED);
  mprotect(p, n, PROT_NONE);
}

TreeArena& owner_of(const void* p) {
  TreeArena* arena = current;
  if (arena == nullptr || !arena->holds(p)) die(kNotInScope);
  return *arena;
}

void* tree_malloc(size_t n) {
  if (refused()) return counted(nullptr, n);
  TreeArena* arena = current;
  if (arena != nullptr && arena->has_slot()) return counted(arena->allocate(n), n);
  return counted(heap_malloc(n), n);
}

void tree_free(void* p) {
  if (!in_range(p)) return heap_free(p);
  owner_of(p).release(p);
}

void* tree_realloc(void* p, size_t n) {
  if (p == nullptr) return tree_malloc(n);
  if (refused()) return counted(nullptr, n);
  if (!in_range(p)) return counted(heap_realloc(p, n), n);
  return counted(owner_of(p).resize(p, n), n);
}

char* tree_strdup(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* copy = static_cast<char*>(tree_malloc(n));
  if (copy != nullptr) std::memcpy(copy, s, n);
  return copy;
}

void reserve_range() {
  // Fewer slots when the address space is limited (ulimit -v, a sanitizer's
  // layout); none at all leaves every tree on the heap.
  for (int slots = kSlots; slots > 0; slots /= 2) {
    const size_t size = kSlotSize * static_cast<size_t>(slots);
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) continue;
    // Small pages: a slot's resident size follows its tree.
    madvise(p, size, MADV_NOHUGEPAGE);
    range_begin = reinterpret_cast<uintptr_t>(p);
    range_size = size;
    range_slots = slots;
    return;
  }
}

}  // namespace

bool TreeArena::enabled() { return AUDIT_TREE_ARENA != 0; }

TreeArena::TreeArena(size_t keep) : keep_(page_rounded(keep / 2)) {
  ensure_xml_init();  // reserves the range
  std::lock_guard<std::mutex> lock(slot_mutex);
  for (int i = 0; i < range_slots; ++i) {
    if ((slots_taken >> i & 1) == 0) {
      slots_taken |= uint64_t{1} << i;
      slot_ = i;
      begin_ = top_ = end_ = reinterpret_cast<char*>(range_begin + kSlotSize * i);
      other_ = begin_ + kHalf;
      return;
    }
  }
}

TreeArena::~TreeArena() {
  if (in_scope_.load()) die("an arena was destroyed while a scope of it was open");
  if (slot_ < 0) return;
  // Zeroed on the way: a block left from this arena reads as freed (epoch
  // 0) in the next arena of the slot.
  decommit(begin_, end_ - begin_);
  decommit(other_, other_committed_);
  std::lock_guard<std::mutex> lock(slot_mutex);
  slots_taken &= ~(uint64_t{1} << slot_);
}

TreeArena::Scope::Scope(TreeArena& arena) : arena_(&arena) {
  // libxml2's one-time set-up allocates what lives as long as the process:
  // never from an arena.
  ensure_xml_init();
  if (current != nullptr) die("tree arena scopes do not nest");
  if (arena.in_scope_.exchange(true)) die("an arena is in one scope at a time");
  current = &arena;
}

TreeArena::Scope::~Scope() { end(); }

void TreeArena::Scope::end() {
  if (arena_ == nullptr) return;
  if (current != arena_) die("a scope ends on the thread it began on");
  // The thread's last error may hold texts cut from the arena.
  xmlResetLastError();
  current = nullptr;
  arena_->reset();
  arena_->in_scope_.store(false);
  arena_ = nullptr;
}

size_t TreeArena::used() const { return top_ - begin_; }

int64_t TreeArena::bytes_on_thread() {
  const TreeArena* arena = current;
  if (arena != nullptr && arena->has_slot()) return static_cast<int64_t>(arena->used());
  return heap_bytes;
}

uint64_t TreeArena::failures_on_thread() { return failures; }

void TreeArena::refuse_allocation_on_thread(uint64_t nth) { refuse_in = nth; }

size_t TreeArena::reserved() const { return (end_ - begin_) + other_committed_; }

bool TreeArena::left_to_scope(const void* p) {
  if (!in_range(p)) return false;
  owner_of(p).checked_header(p);  // checked as a free is
  return true;
}

bool TreeArena::commit(size_t at_least) {
  const size_t committed = end_ - begin_;
  const size_t room = kHalf - committed;
  size_t grow =
      page_rounded(std::max(at_least, std::clamp(committed, kSmallestStep, kLargestStep)));
  if (grow > room) grow = page_rounded(at_least);
  if (grow > room || mprotect(end_, grow, PROT_READ | PROT_WRITE) != 0) return false;
  TREE_POISON(end_, grow);
  end_ += grow;
  return true;
}

void* TreeArena::allocate(size_t n) {
  if (n > kHalf) return nullptr;
  const size_t size = rounded(n);
  if (size <= kLargestReused) {
    void*& head = reused_[size / kSmallest];
    if (void* p = head) {
      // The link to the next free block of its size is the block's first word.
      TREE_UNPOISON(p, sizeof(void*));
      std::memcpy(&head, p, sizeof(void*));
      write_header(p, size, epoch_);
      TREE_UNPOISON(p, n);
      return p;
    }
  }
  if (static_cast<size_t>(end_ - top_) < kHeader + size) return allocate_slow(n);
  void* p = top_ + kHeader;
  top_ += kHeader + size;
  write_header(p, size, epoch_);
  TREE_UNPOISON(p, n);
  last_ = p;
  return p;
}

void* TreeArena::allocate_slow(size_t n) {
  if (begin_ == nullptr) return heap_malloc(n);
  if (!commit(kHeader + rounded(n) - (end_ - top_))) return nullptr;
  return allocate(n);
}

uint64_t TreeArena::checked_header(const void* p) const {
  const size_t at = static_cast<const char*>(p) - begin_;
  if (at < kHeader || at % kAlign != 0) die("a pointer into a tree block was freed");
  const uint64_t h = read_header(p);
  if ((h >> kEpochShift) != epoch_) {
    die("a tree block was freed twice, or freed after the scope that made it ended");
  }
  return h;
}

void TreeArena::release(void* p) {
  const size_t size = checked_header(p) & kSizeMask;
  write_header(p, size, 0);
  TREE_POISON(p, size);
  if (p == last_) {
    top_ = static_cast<char*>(p) - kHeader;
    last_ = nullptr;
  } else if (size <= kLargestReused) {
    void*& head = reused_[size / kSmallest];
    TREE_UNPOISON(p, sizeof(void*));
    std::memcpy(p, &head, sizeof(void*));
    TREE_POISON(p, size);
    head = p;
  }
}

void* TreeArena::resize(void* p, size_t n) {
  if (p == nullptr) return allocate(n);
  const size_t old = checked_header(p) & kSizeMask;
  if (n > kHalf) return nullptr;
  const size_t size = rounded(n);
  char* bytes = static_cast<char*>(p);
  // A freed block of the new size comes first: libxml2 formats each error
  // message in a block it then grows, and frees the message before last;
  // grown in place each time, every message took new room, and a page of
  // errors (one per element an end tag closes) grew by some 250 bytes each.
  if (size > old && size <= kLargestReused && reused_[size / kSmallest] != nullptr) {
    void* moved = allocate(n);
    TREE_UNPOISON(bytes, old);
    std::memcpy(moved, p, old);
    release(p);
    return moved;
  }
  if (p == last_ && (static_cast<size_t>(end_ - bytes) >= size || commit(size - (end_ - bytes)))) {
    // The last block grows or shrinks in place: the slot is contiguous.
    top_ = bytes + size;
    write_header(p, size, epoch_);
    TREE_POISON(bytes, old);
    TREE_UNPOISON(bytes, n);
    return p;
  }
  if (size <= old) {
    TREE_POISON(bytes, old);
    TREE_UNPOISON(bytes, n);
    return p;
  }
  void* moved = allocate(n);
  if (moved == nullptr) return nullptr;
  TREE_UNPOISON(bytes, old);  // past what was asked for, if less
  std::memcpy(moved, p, std::min(old, n));
  release(p);
  return moved;
}

// The next scope cuts its blocks from the other half of the slot, so a
// block of the scope that ended is told by its address alone, however the
// next page reuses the room (the same page cut twice gives the same
// addresses). Both halves stay accessible: changing a half's access at
// every page made the parse more than twice as slow on a virtual machine.
void TreeArena::reset() {
  epoch_ = next_epoch(epoch_);
  last_ = nullptr;
  std::fill(std::begin(reused_), std::end(reused_), nullptr);
  // What a large page committed beyond `keep_` goes back to the system.
  size_t committed = end_ - begin_;
  if (committed > keep_) {
    decommit(begin_ + keep_, committed - keep_);
    committed = keep_;
  }
  TREE_POISON(begin_, committed);
  std::swap(begin_, other_);
  top_ = begin_;
  end_ = begin_ + other_committed_;
  other_committed_ = committed;
}

void install_tree_allocator() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without arenas the functions still count what a thread's parse holds.
    if (TreeArena::enabled()) reserve_range();
    xmlMemSetup(tree_free, tree_malloc, tree_realloc, tree_strdup);
  });
}

}  // namespace audit::page
