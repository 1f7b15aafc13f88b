/*
 * Drives TreeArena through libxml2's own entry points (xmlMalloc, xmlRealloc, xmlFree and whole
 * parses), so each case passes through the installed allocator rather than calling allocate or
 * release directly. Trees parsed on the heap are the reference that arena trees must match when
 * dumped. The cases cover in-place and moving resizes, reuse of small freed blocks, heap blocks
 * left alone, the last error cleared, a large page shrinking back, arenas per thread and arenas
 * without a slot. The last case checks that misuses end the process with a message naming the
 * reason.
 */
#include "scraper/tree_arena.h"

#include <gtest/gtest.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scraper/page_model.h"

namespace audit::page {
namespace {

class TreeArenaTest : public ::testing::Test {
 protected:
  // ensure_xml_init installs the tree allocator before the first parse; without it xmlMalloc would
  // never reach an arena and every holds() check would fail.
  static void SetUpTestSuite() { ensure_xml_init(); }
  void SetUp() override {
    // With arenas compiled out a scope leaves libxml2 on the heap, so the expectations that blocks
    // sit in the arena cannot hold; the cases are skipped instead.
    if (!TreeArena::enabled()) GTEST_SKIP() << "built without tree arenas";
  }
};

// Serialises a tree to HTML so that a heap tree and an arena tree can be compared as strings; the
// buffer comes from xmlMalloc, so inside a scope it is an arena block too, while the returned
// std::string is not.
std::string dump(xmlDoc* doc) {
  xmlChar* text = nullptr;
  int size = 0;
  htmlDocDumpMemory(doc, &text, &size);
  std::string out(reinterpret_cast<const char*>(text), size);
  xmlFree(text);
  return out;
}

// Each paragraph carries attributes, bold text and a link, so the tree holds nodes, texts and
// attribute values of several sizes; page_of(2) gives ids p0 and p1 and hrefs /x0 and /x1.
std::string page_of(size_t paragraphs) {
  std::string html = "<html><head><title>T</title></head><body>";
  for (size_t i = 0; i < paragraphs; ++i) {
    html += "<p class=c id=p" + std::to_string(i) + ">text <b>bold</b> <a href=/x" +
            std::to_string(i) + ">link</a></p>\n";
  }
  return html + "</body></html>";
}

TEST_F(TreeArenaTest, APageParsedInAScopeIsTheSameTreeAndLivesInTheArena) {
  const std::string html = page_of(50);
  // Parsed before any scope exists, so this tree is on the heap and serves as the reference.
  const std::string on_heap = dump(parse_html(html).get());
  TreeArena arena;
  std::string in_arena;
  {
    TreeArena::Scope scope(arena);
    Doc doc = parse_html(html);
    // The document node itself was cut from the arena, so its address lies in the half being cut.
    EXPECT_TRUE(arena.holds(doc.get()));
    EXPECT_TRUE(TreeArena::left_to_scope(doc.get()));
    // used() counts headers as well as payload, so the tree of a page takes more bytes than the
    // page's text.
    EXPECT_GT(arena.used(), html.size());
    // Dumped inside the scope: the string lives on the ordinary heap and survives, the tree does
    // not.
    in_arena = dump(doc.get());
  }  // the Doc goes before the scope: left to the arena
  EXPECT_EQ(in_arena, on_heap);
  // The scope's end drops every block at once, so nothing is left in use.
  EXPECT_EQ(arena.used(), 0u);
}

TEST_F(TreeArenaTest, BlocksResizeKeepingTheirBytes) {
  TreeArena arena;
  TreeArena::Scope scope(arena);
  // The test demands an unchanged address only when the last block grows; 3 << 20 is 3 MiB, past
  // the 1 MiB an arena keeps committed by default.
  struct Case {
    const char* name;
    bool another_block_after;  // the block is not the last one cut
    size_t from, to;
  } cases[] = {
      {"last block grows in place", false, 24, 4000},
      {"last block grows in place past what is committed", false, 24, 3 << 20},
      {"earlier block grows by moving", true, 24, 4000},
      {"block shrinks", true, 4000, 10},
      {"last block shrinks", false, 4000, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char* p = static_cast<char*>(xmlMalloc(c.from));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', c.from);
    // A 16-byte block cut after p means p is no longer the last block, so growing it cannot just
    // move the top.
    void* other = c.another_block_after ? xmlMalloc(16) : nullptr;
    char* q = static_cast<char*>(xmlRealloc(p, c.to));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(arena.holds(q));
    // Only the first min(from, to) bytes must survive: 24 for the growing cases, 10 for the
    // shrinking ones.
    EXPECT_EQ(std::string(q, std::min(c.from, c.to)), std::string(std::min(c.from, c.to), 'x'));
    if (!c.another_block_after && c.to > c.from) {
      EXPECT_EQ(q, p);
    }
    std::memset(q, 'y', c.to);  // the whole new size is writable
    xmlFree(q);
    xmlFree(other);
  }
}

TEST_F(TreeArenaTest, AFreedSmallBlockServesTheNextOfItsSize) {
  TreeArena arena;
  TreeArena::Scope scope(arena);
  // b is cut after a, so freeing a cannot move the top back; a's room is kept for the next block
  // of its size instead.
  void* a = xmlMalloc(40);
  void* b = xmlMalloc(40);  // a is no longer the last block
  xmlFree(a);
  EXPECT_EQ(xmlMalloc(40), a);
  void* c = xmlMalloc(40);
  // c is the last block cut, so freeing it moves the top back and the next 40-byte request is cut
  // at the same address.
  xmlFree(c);  // the last block goes back in place
  EXPECT_EQ(xmlMalloc(40), c);
  xmlFree(b);
}

TEST_F(TreeArenaTest, HeapBlocksStayOnTheHeapInAndOutOfAScope) {
  // Allocated before any scope, so it is a heap block whose address lies outside every slot.
  void* before = xmlMalloc(64);
  std::memset(before, 1, 64);
  TreeArena arena;
  {
    TreeArena::Scope scope(arena);
    EXPECT_FALSE(arena.holds(before));
    // A heap block resized in a scope stays with the heap, and the bytes written before the scope
    // are kept.
    before = xmlRealloc(before, 4096);  // still the heap's
    EXPECT_FALSE(arena.holds(before));
    EXPECT_EQ(static_cast<char*>(before)[63], 1);
  }
  // After the scope ends libxml2 allocates on the heap again, and left_to_scope answers false
  // instead of ending the process.
  void* after = xmlMalloc(64);
  EXPECT_FALSE(arena.holds(after));
  EXPECT_FALSE(TreeArena::left_to_scope(after));
  xmlFree(after);
  xmlFree(before);
}

TEST_F(TreeArenaTest, TheLastErrorHoldsNoArenaTextAfterTheScope) {
  TreeArena arena;
  {
    TreeArena::Scope scope(arena);
    const std::string bad = "<a><b></a>";
    // The mismatched closing tag makes the XML parse fail; the error record is built while the
    // scope is open, so its message text is an arena block.
    xmlDoc* doc = xmlReadMemory(bad.data(), static_cast<int>(bad.size()), nullptr, nullptr,
                                XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_EQ(doc, nullptr);
    ASSERT_NE(xmlGetLastError(), nullptr);
  }
  const xmlError* last = xmlGetLastError();
  // The scope's end cleared the thread's last error, so no message is left pointing into the
  // dropped blocks.
  EXPECT_TRUE(last == nullptr || last->message == nullptr);
  // Another error on the heap replaces it, then goes: nothing freed twice.
  const std::string bad = "<x>";
  // A new error replaces the cleared record; this passes only because nothing left in it belongs
  // to the ended scope.
  xmlFreeDoc(xmlReadMemory(bad.data(), static_cast<int>(bad.size()), nullptr, nullptr,
                           XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // Leaves the thread with no error for the cases that follow.
  xmlResetLastError();
}

TEST_F(TreeArenaTest, ALargePageGivesItsBlocksBackWhenTheScopeEnds) {
  // About 65 bytes per paragraph, so this page is far larger than the 64 KiB the arena keeps.
  const std::string html = page_of(20000);  // about 1 MB
  // 64 << 10 is 64 KiB kept, 32 KiB in each half of the slot.
  TreeArena arena(64 << 10);
  {
    TreeArena::Scope scope(arena);
    Doc doc = parse_html(html);
    ASSERT_NE(doc, nullptr);
    // The tree needs more than the page's own length, so the arena committed well past what it
    // keeps.
    EXPECT_GT(arena.reserved(), html.size());
  }
  // At the scope's end the bytes beyond `keep` go back to the system.
  EXPECT_LE(arena.reserved(), size_t{64 << 10});
  {
    // The next scope cuts from the slot's other half; a small page must still parse there after
    // the shrink.
    TreeArena::Scope scope(arena);  // and serves again
    EXPECT_NE(parse_html(page_of(10)), nullptr);
  }
}

TEST_F(TreeArenaTest, ThreadsParseInArenasOfTheirOwn) {
  const std::string html = page_of(300);
  // The reference dump is made on the heap in the main thread, before any worker starts.
  const std::string expected = dump(parse_html(html).get());
  std::vector<std::string> seen(4);
  std::vector<std::thread> threads;
  for (std::string& out : seen) {
    threads.emplace_back([&html, &out] {
      // Each thread owns its arena, so no arena is in scopes on two threads, and twenty scopes in
      // a row switch its halves back and forth.
      TreeArena arena;
      for (int i = 0; i < 20; ++i) {
        TreeArena::Scope scope(arena);
        // The temporary tree is dumped and freed before the scope ends; only the heap string
        // leaves it.
        out = dump(parse_html(html).get());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& out : seen) EXPECT_EQ(out, expected);
}

TEST_F(TreeArenaTest, ArenasBeyondTheSlotsLeaveTreesOnTheHeap) {
  const std::string html = page_of(20);
  const std::string on_heap = dump(parse_html(html).get());
  std::vector<std::unique_ptr<TreeArena>> arenas;
  // Arenas are made until one gets no slot; the bound of 1000 stops the loop if slots never run
  // out.
  while (arenas.empty() || arenas.back()->has_slot()) {
    arenas.push_back(std::make_unique<TreeArena>());
    ASSERT_LE(arenas.size(), 1000u);
  }
  {
    // A scope of the slotless arena leaves libxml2 on the heap, so the tree is a heap tree even
    // inside the scope.
    TreeArena::Scope scope(*arenas.back());
    Doc doc = parse_html(html);
    EXPECT_FALSE(TreeArena::left_to_scope(doc.get()));
    EXPECT_EQ(dump(doc.get()), on_heap);
  }  // the Doc was freed on the heap
  // The slotless arena is dropped first and frees no slot; only the one before it returns a slot.
  arenas.pop_back();
  arenas.pop_back();  // gives its slot back
  EXPECT_TRUE(TreeArena().has_slot());
}

// Whatever breaks the rule ends the process with the reason, in every
// build, before it touches a block: no heap or tree is corrupted quietly.
TEST_F(TreeArenaTest, BreakingTheRuleEndsTheProcessWithTheReason) {
  // The threadsafe style runs each death case in a freshly started copy of the test binary, so the
  // threads this case starts cannot disturb the fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string html = page_of(5);
  // Expected parts of the message: late for blocks freed or resized away from the scope that cut
  // them, stale for the block freed twice.
  const char* late = "freed outside the scope that made it";
  const char* stale = "freed twice, or freed after the scope that made it ended";
  // The returned block's scope has already ended when the caller receives it.
  const auto block_of_ended_scope = [](TreeArena& arena) {
    TreeArena::Scope scope(arena);
    return xmlMalloc(16);
  };
  const struct {
    const char* name;
    std::function<void()> misuse;
    const char* message;
  } cases[] = {
      {"a page's tree freed after its scope",
       [&] {
         TreeArena arena;
         // Declared before the scope, so after end() doc still holds the tree and frees it only
         // once no scope is open.
         Doc doc;
         TreeArena::Scope scope(arena);
         doc = parse_html(html);
         scope.end();
       },
       late},
      {"a block freed after its scope",
       [&] {
         TreeArena arena;
         xmlFree(block_of_ended_scope(arena));
       },
       late},
      {"a block resized after its scope",
       [&] {
         TreeArena arena;
         xmlRealloc(block_of_ended_scope(arena), 64);
       },
       late},
      {"a block freed on another thread",
       [] {
         TreeArena arena;
         TreeArena::Scope scope(arena);
         void* p = xmlMalloc(16);
         // The block is freed on a thread with no scope while the first thread's scope is still
         // open.
         std::thread([p] { xmlFree(p); }).join();
       },
       late},
      {"a block of the previous scope freed where a block of the next now begins",
       [] {
         TreeArena arena;
         void* p;
         {
           TreeArena::Scope scope(arena);
           xmlMalloc(100);
           p = xmlMalloc(16);
         }
         // This scope cuts from the other half of the slot, so p, at the same offset as the new
         // 16-byte block, lies outside the half being cut.
         TreeArena::Scope scope(arena);
         xmlMalloc(100);
         xmlMalloc(16);  // the next page's blocks, cut as the last page's were
         xmlFree(p);
       },
       late},
      {"a page's tree kept from one page and let go during the next",
       [&] {
         TreeArena arena;
         Doc kept;
         {
           TreeArena::Scope scope(arena);
           kept = parse_html(html);
         }
         TreeArena::Scope scope(arena);
         Doc next = parse_html(html);
         // The kept tree's blocks belong to the previous scope's half, which the open scope does
         // not cut from.
         kept.reset();
       },
       late},
      {"a block two scopes old freed before its address is reached again",
       [&] {
         TreeArena arena;
         void* p = block_of_ended_scope(arena);
         { TreeArena::Scope between(arena); }
         TreeArena::Scope scope(arena);
         // p's scope was two back and shares the open scope's half, but nothing has been cut yet,
         // so p lies above the top.
         xmlFree(p);
       },
       late},
      {"a block freed twice",
       [] {
         TreeArena arena;
         TreeArena::Scope scope(arena);
         void* p = xmlMalloc(16);
         // A block after p keeps p from being the last, so the first free keeps p's room for reuse
         // and marks its header freed, which the second free finds.
         xmlMalloc(16);
         xmlFree(p);
         xmlFree(p);
       },
       stale},
      {"nested scopes",
       [] {
         TreeArena a, b;
         TreeArena::Scope outer(a);
         // The outer scope still holds this thread when the inner one begins.
         TreeArena::Scope inner(b);
       },
       "scopes do not nest"},
      {"one arena in scopes on two threads",
       [] {
         TreeArena arena;
         TreeArena::Scope scope(arena);
         // The first thread's scope still holds the arena when the second thread tries to open
         // one.
         std::thread([&arena] { TreeArena::Scope other(arena); }).join();
       },
       "in one scope at a time"},
      {"a scope ended on another thread",
       [] {
         TreeArena arena;
         // Made with new so that no destructor ends the scope on this thread before the other
         // thread tries.
         auto* scope = new TreeArena::Scope(arena);
         std::thread([scope] { scope->end(); }).join();
       },
       "ends on the thread it began on"},
      {"an arena destroyed in its scope",
       [] {
         auto* arena = new TreeArena;
         TreeArena::Scope scope(*arena);
         // The arena goes while scope, which refers to it, is still open.
         delete arena;
       },
       "destroyed while a scope of it was open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pattern lets any text stand between the common prefix and the case's reason.
    EXPECT_DEATH(c.misuse(), std::string("siteaudit: tree arena: .*") + c.message);
  }
}

}  // namespace
}  // namespace audit::page
