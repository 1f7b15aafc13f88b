// A page's tree in one arena. libxml2 builds a tree out of many small
// blocks (a node, a text, an attribute each), and a crawl spends as much
// time in malloc and free for them as in the parse itself, all threads on
// one shared heap. While a TreeArena::Scope is alive, every block libxml2
// asks for on that thread is cut from the arena instead; freeing one costs
// nothing, and the whole tree goes at once when the scope ends.
//
// The rule: nothing made by libxml2 inside a scope may outlive it. Parse,
// read and free the page's tree within the scope (the scope clears the
// thread's last libxml2 error, which may hold arena text, on its way out).
// Outside any scope libxml2 allocates on the heap as always.
//
// The rule is checked in every build, before a block is touched: a misuse
// ends the process with a message instead of corrupting a heap or a tree.
// Every arena cuts its blocks from a slot of one address range reserved
// once for the process, so a free or a realloc knows an arena block by two
// compares, and its scopes take the slot's two halves in turn. Each block's
// header holds the number of its scope, or says it was freed. What is
// caught, freed or resized (a page's Doc let go as well):
//  - any block outside a scope of its arena, or on another thread;
//  - a block of the previous scope (or of any odd number of scopes back),
//    by its address alone, whatever the scope now open cut there;
//  - a block of an earlier scope of the same half (two, four ... scopes
//    back) while the open scope has not cut up to it, or when the 8 bytes
//    before it hold no header of the open scope;
//  - a block freed twice in its scope, while its room is not handed out
//    again.
// What is not caught (the block now there is freed):
//  - a block of the same half's earlier scope at an address where a block
//    of the open scope now begins;
//  - a block freed twice once its room went to a new block (the next one of
//    its size, or the next one at all when it was the last cut);
//  - any pointer, a pointer into a block's middle too, whose 8 bytes before
//    it read as a header of the open scope.
// Catching the double free would mean never cutting a block where another
// began in the same scope: 43% more bytes per tree on the benchmark pages.
// Scopes do not nest and end on the thread they began on, or the process
// ends the same way.
//
// install_tree_allocator (run by ensure_xml_init, before the first parse)
// routes libxml2's allocations through here for the whole process. Built
// with AUDIT_TREE_ARENA=OFF, or when no slot is free (more arenas than
// slots, or no range could be reserved), a scope leaves libxml2 on the heap,
// where each thread's share is counted (bytes_on_thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/export.h"

namespace audit::page {

class AUDIT_EXPORT TreeArena {
 public:
  // `keep`: the bytes kept committed for the next scopes, half of them in
  // each half of the slot; what a larger page needed goes back to the
  // system when its scope ends.
  explicit TreeArena(size_t keep = kDefaultKeep);
  ~TreeArena();
  TreeArena(const TreeArena&) = delete;
  TreeArena& operator=(const TreeArena&) = delete;

  static constexpr size_t kDefaultKeep = 1 << 20;

  // Whether this build cuts trees from arenas at all.
  static bool enabled();

  // libxml2's allocations of this thread go to `arena` while it lives.
  // Scopes do not nest; a scope ends on the thread it began on; an arena is
  // in one scope at a time.
  class AUDIT_EXPORT Scope {
   public:
    explicit Scope(TreeArena& arena);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // Ends the scope before its destructor would (which then does nothing).
    void end();

   private:
    TreeArena* arena_;
  };

  // Bytes handed out since the scope began, headers included.
  size_t used() const;
  // What libxml2 holds on this thread, as a running figure (compare two
  // readings): in a scope of an arena with a slot, its used(); otherwise
  // the heap bytes libxml2 took on this thread less those it gave back here.
  static int64_t bytes_on_thread();
  // libxml2's allocations that failed on this thread, arena or heap, as a
  // running count (compare two readings): libxml2 goes on from many of them
  // with what it had (a parse ends and hands back the tree it built).
  static uint64_t failures_on_thread();
  // For tests: the `nth` of libxml2's next allocations on this thread (a
  // realloc too) fails as on a full heap, and counts as a failure; 0 lets
  // every one through.
  static void refuse_allocation_on_thread(uint64_t nth);
  // Bytes committed to the arena.
  size_t reserved() const;
  // Whether the arena has a slot of the reserved range (else its scopes
  // leave libxml2 on the heap).
  bool has_slot() const { return begin_ != nullptr; }

  void* allocate(size_t n);
  // Gives back the last block in place; a small one is kept for the next
  // of its size; any other waits for the scope's end.
  void release(void* p);
  void* resize(void* p, size_t n);
  bool holds(const void* p) const {
    return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(begin_) <
           static_cast<uintptr_t>(top_ - begin_);
  }
  // Whether `p` is left to this thread's scope: true when its arena holds
  // `p`, false when `p` is no arena's (the heap's). A block of an arena
  // that no live scope of this thread holds ends the process.
  static bool left_to_scope(const void* p);

 private:
  void* allocate_slow(size_t n);
  bool commit(size_t at_least);
  void reset();
  uint64_t checked_header(const void* p) const;

  // Freed small blocks by size, 8 bytes apart: libxml2 frees as it
  // parses (attribute values, grown texts), and a tree reuses that room.
  static constexpr size_t kSmallest = 8, kLargestReused = 1024;
  void* reused_[kLargestReused / kSmallest + 1] = {};

  const size_t keep_;
  int slot_ = -1;
  char* begin_ = nullptr;  // the half of the slot this scope cuts from
  char* top_ = nullptr;    // the next block's header
  char* end_ = nullptr;    // of the committed bytes
  char* other_ = nullptr;  // the other half, without access
  size_t other_committed_ = 0;
  void* last_ = nullptr;  // the most recent allocation, if not yet released
  // Marks every block cut in a scope (never 0, which marks a freed block),
  // so that a block of an earlier scope is told from a live one.
  uint32_t epoch_ = 1;
  std::atomic<bool> in_scope_{false};
};

// Installs the allocation functions for libxml2 (once per process).
AUDIT_EXPORT void install_tree_allocator();

}  // namespace audit::page
