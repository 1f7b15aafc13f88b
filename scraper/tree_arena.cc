#include "scraper/tree_arena.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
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

namespace audit::page {

namespace {

// Each block handed out is preceded by its size, so that a resize knows
// how much to copy. 8-byte alignment is all libxml2's structures need
// (pointers, doubles), and a node then takes 128 bytes with its header.
constexpr size_t kHeader = 8;
constexpr size_t kAlign = 8;
// Blocks double up to this size, then grow by it: a page of a few MB needs
// few blocks, and none much larger than its tree.
constexpr size_t kLargestStep = 8 << 20;

// Read at every libxml2 allocation: the initial-exec model spares a call
// per read (the library is linked, never opened at run time).
__attribute__((tls_model("initial-exec"))) thread_local TreeArena* current = nullptr;

// Blocks of a large page's tree come straight from the system and go back
// to it when the scope ends: the heap would hold the freed pages a while,
// beside the next large page's tree.
constexpr size_t kMappedBlock = 1 << 20;
constexpr size_t kPage = 4096;

size_t rounded(size_t n) { return (std::max<size_t>(n, 1) + kAlign - 1) & ~(kAlign - 1); }

size_t size_of(void* p) {
  char* header = static_cast<char*>(p) - kHeader;
  TREE_UNPOISON(header, kHeader);
  size_t n;
  std::memcpy(&n, header, sizeof n);
  TREE_POISON(header, kHeader);
  return n;
}

void* tree_malloc(size_t n) {
  if (TreeArena* arena = current) return arena->allocate(n);
  return std::malloc(n);
}

void tree_free(void* p) {
  if (p == nullptr) return;
  if (TreeArena* arena = current; arena != nullptr && arena->holds(p)) return arena->release(p);
  std::free(p);
}

void* tree_realloc(void* p, size_t n) {
  if (TreeArena* arena = current; arena != nullptr && (p == nullptr || arena->holds(p))) {
    return arena->resize(p, n);
  }
  return std::realloc(p, n);
}

char* tree_strdup(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* copy = static_cast<char*>(tree_malloc(n));
  if (copy != nullptr) std::memcpy(copy, s, n);
  return copy;
}

}  // namespace

TreeArena::TreeArena(size_t keep) : keep_(keep) {}

TreeArena::~TreeArena() {
  assert(current != this);
  for (const Block& b : blocks_) free_block(b);
}

TreeArena::Scope::Scope(TreeArena& arena) : arena_(arena) {
  // libxml2's one-time set-up allocates what lives as long as the process:
  // never from an arena.
  ensure_xml_init();
  assert(current == nullptr);
  current = &arena_;
}

TreeArena::Scope::~Scope() {
  // The thread's last error may hold texts cut from the arena.
  xmlResetLastError();
  current = nullptr;
  arena_.reset();
}

size_t TreeArena::used() const {
  return blocks_.empty() ? 0 : used_before_top_block_ + (top_ - blocks_.back().begin);
}

size_t TreeArena::reserved() const {
  size_t n = 0;
  for (const Block& b : blocks_) n += b.end - b.begin;
  return n;
}

void TreeArena::add_block(size_t at_least) {
  size_t size = blocks_.empty() ? keep_ : std::min(reserved(), kLargestStep);
  size = std::max(size, at_least);
  const bool mapped = size >= kMappedBlock;
  char* begin;
  if (mapped) {
    size = (size + kPage - 1) & ~(kPage - 1);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    begin = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  } else {
    begin = static_cast<char*>(std::malloc(size));
  }
  if (begin == nullptr) return;
  TREE_POISON(begin, size);
  if (!blocks_.empty()) used_before_top_block_ += top_ - blocks_.back().begin;
  blocks_.push_back({begin, begin + size, mapped});
  top_ = begin;
  end_ = begin + size;
}

void* TreeArena::allocate(size_t n) {
  if (n > SIZE_MAX / 2) return nullptr;
  if (rounded(n) <= kLargestReused) {
    void*& head = reused_[rounded(n) / kSmallest];
    if (void* p = head) {
      // The link to the next free block of its size is the block's first word.
      TREE_UNPOISON(p, sizeof(void*));
      std::memcpy(&head, p, sizeof(void*));
      TREE_UNPOISON(p, n);
      return p;
    }
  }
  const size_t need = kHeader + rounded(n);
  if (static_cast<size_t>(end_ - top_) < need) {
    add_block(need);
    if (static_cast<size_t>(end_ - top_) < need) return nullptr;
  }
  char* header = top_;
  top_ += need;
  const size_t size = rounded(n);
  TREE_UNPOISON(header, kHeader);
  std::memcpy(header, &size, sizeof size);
  TREE_POISON(header, kHeader);
  void* p = header + kHeader;
  TREE_UNPOISON(p, n);
  last_ = p;
  return p;
}

void TreeArena::release(void* p) {
  const size_t size = size_of(p);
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
  const size_t old = size_of(p);
  char* bytes = static_cast<char*>(p);
  if (p == last_ && static_cast<size_t>(end_ - bytes) >= rounded(n)) {
    top_ = bytes + rounded(n);
    char* header = bytes - kHeader;
    const size_t size = rounded(n);
    TREE_UNPOISON(header, kHeader);
    std::memcpy(header, &size, sizeof size);
    TREE_POISON(header, kHeader);
    TREE_POISON(bytes, old);
    TREE_UNPOISON(bytes, n);
    return p;
  }
  if (rounded(n) <= old) {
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

bool TreeArena::holds(const void* p) const {
  const char* c = static_cast<const char*>(p);
  for (auto b = blocks_.rbegin(); b != blocks_.rend(); ++b) {
    if (c >= b->begin && c < b->end) return true;
  }
  return false;
}

void TreeArena::reset() {
  // The first block stays for the next page unless it grew beyond `keep_`.
  const size_t kept = !blocks_.empty() && blocks_[0].end - blocks_[0].begin <= ptrdiff_t(keep_);
  for (size_t i = kept; i < blocks_.size(); ++i) free_block(blocks_[i]);
  blocks_.resize(kept);
  used_before_top_block_ = 0;
  last_ = nullptr;
  std::fill(std::begin(reused_), std::end(reused_), nullptr);
  if (kept) {
    top_ = blocks_[0].begin;
    end_ = blocks_[0].end;
    TREE_POISON(top_, end_ - top_);
  } else {
    top_ = end_ = nullptr;
  }
}

void TreeArena::free_block(const Block& b) {
  TREE_UNPOISON(b.begin, b.end - b.begin);
  if (b.mapped) {
    munmap(b.begin, b.end - b.begin);
  } else {
    std::free(b.begin);
  }
}

bool TreeArena::current_holds(const void* p) { return current != nullptr && current->holds(p); }

void install_tree_allocator() {
  static std::once_flag once;
  std::call_once(once, [] { xmlMemSetup(tree_free, tree_malloc, tree_realloc, tree_strdup); });
}

}  // namespace audit::page
