#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "Com/Media/droRtspLiveStreamingBasic/Mirel/Mirel.h"
#include "platform/gui/text.h"

namespace {

ComPtr<IMirel> NewManager() {
  ComPtr<IMirel> m;
  EXPECT_EQ(CMirel::CreateInstance(nullptr, IID_IMirel, m.put_void()), S_OK);
  return m;
}

CMirel* Impl(const ComPtr<IMirel>& m) { return static_cast<CMirel*>(m.get()); }

TEST(Mirel, AllocThenFreeGivesTheBlockBackOnce) {
  auto m = NewManager();
  BYTE* p = nullptr;
  ASSERT_EQ(m->Alloc(&p, 4096, 0), S_OK);
  ASSERT_NE(p, nullptr);
  p[0] = 1;
  p[4095] = 2;  // the whole length is usable
  EXPECT_EQ(Impl(m)->LiveBlocks(), 1u);
  EXPECT_EQ(m->Free(p), S_OK);
  EXPECT_EQ(Impl(m)->LiveBlocks(), 0u);
  EXPECT_EQ(m->Free(p), E_FAIL);
  EXPECT_EQ(m->AddRefCnt(p), E_FAIL);
}

TEST(Mirel, ReferencesKeepTheBlockAlive) {
  auto m = NewManager();
  BYTE* p = nullptr;
  ASSERT_EQ(m->Alloc(&p, 100, 0x5A), S_OK);
  ASSERT_EQ(m->AddRefCnt(p), S_OK);
  ASSERT_EQ(m->AddRefCnt(p), S_OK);
  EXPECT_EQ(m->Free(p), S_OK);
  EXPECT_EQ(m->Free(p), S_OK);
  EXPECT_EQ(Impl(m)->LiveBlocks(), 1u);
  p[99] = 7;  // still ours
  EXPECT_EQ(m->Free(p), S_OK);
  EXPECT_EQ(Impl(m)->LiveBlocks(), 0u);
}

TEST(Mirel, UnknownAddressesAreRefusedWithoutEffect) {
  auto m = NewManager();
  BYTE* p = nullptr;
  ASSERT_EQ(m->Alloc(&p, 64, 0), S_OK);
  int local = 0;
  for (void* bad : {static_cast<void*>(nullptr), static_cast<void*>(p + 1), static_cast<void*>(&local)}) {
    EXPECT_EQ(m->AddRefCnt(bad), E_FAIL);
    EXPECT_EQ(m->Free(bad), E_FAIL);
  }
  EXPECT_EQ(Impl(m)->LiveBlocks(), 1u);
  EXPECT_EQ(m->Free(p), S_OK);
  EXPECT_EQ(Impl(m)->LiveBlocks(), 0u);
}

TEST(Mirel, ZeroLengthBlocksAreDistinctLiveBlocks) {
  auto m = NewManager();
  BYTE *a = nullptr, *b = nullptr;
  ASSERT_EQ(m->Alloc(&a, 0, 0), S_OK);
  ASSERT_EQ(m->Alloc(&b, 0, 0), S_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(m->Free(a), S_OK);
  EXPECT_EQ(m->Free(b), S_OK);
}

// A stream allocates a block a frame and gives it back soon after: the block given back serves the
// next one that fits, but is never live twice, never handed out too small, and counts as given back.
TEST(Mirel, AGivenBackBlockServesTheNextThatFitsOnly) {
  auto m = NewManager();
  auto alloc = [&](uint32_t size) {
    BYTE* p = nullptr;
    EXPECT_EQ(m->Alloc(&p, size, 0), S_OK);
    if (p) std::fill(p, p + size, BYTE(0xA5));  // the whole length is usable
    return p;
  };
  BYTE* a = alloc(64 * 1024);
  ASSERT_EQ(m->Free(a), S_OK);
  EXPECT_EQ(Impl(m)->LiveBlocks(), 0u);
  EXPECT_EQ(m->Free(a), E_FAIL);  // kept, but not live
  EXPECT_EQ(m->AddRefCnt(a), E_FAIL);

  BYTE* b = alloc(20 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(b, a);
#endif
  BYTE* c = alloc(20 * 1024);  // while b lives
  EXPECT_NE(c, b);
  EXPECT_EQ(Impl(m)->LiveBlocks(), 2u);
  ASSERT_EQ(m->Free(c), S_OK);
  ASSERT_EQ(m->Free(b), S_OK);  // kept as the larger: it holds 64 KiB

  BYTE* d = alloc(100 * 1024);  // more than the kept block holds
  EXPECT_NE(d, b);
  BYTE* sound = alloc(512);  // too small to take it
  EXPECT_NE(sound, b);
  BYTE* e = alloc(64 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(e, b);
#endif
  for (BYTE* p : {d, sound, e}) EXPECT_EQ(m->Free(p), S_OK);
  EXPECT_EQ(Impl(m)->LiveBlocks(), 0u);
  m->Sweep();
}

// A channel whose frames once filled the memory (a broken camera) gives the free memory back once
// what it holds fell to a quarter of that peak, once a peak; sane streams below the peak never.
TEST(Mirel, FreeMemoryGoesBackOnceTheFramesFellFromAPeak) {
  ComPtr<IMirel> m = NewManager();
  CMirel* mirel = Impl(m);
  const uint32_t mb = 1u << 20;
  std::vector<BYTE*> blocks(24);
  for (BYTE*& b : blocks) ASSERT_EQ(m->Alloc(&b, mb, 0), S_OK);
  EXPECT_EQ(mirel->LiveBytes(), 24u * mb);
  for (size_t i = 0; i < 17; ++i) ASSERT_EQ(m->Free(blocks[i]), S_OK);
  EXPECT_EQ(mirel->Trims(), 0u) << "7 MB of a 24 MB peak are still more than a quarter";
  ASSERT_EQ(m->Free(blocks[17]), S_OK);
  EXPECT_EQ(mirel->Trims(), 1u);
  for (size_t i = 18; i < blocks.size(); ++i) ASSERT_EQ(m->Free(blocks[i]), S_OK);
  EXPECT_EQ(mirel->LiveBytes(), 0u);
  EXPECT_EQ(mirel->Trims(), 1u) << "the peak was given back already";
  // A sane stream's frames come and go below the peak: nothing more.
  for (int i = 0; i < 100; ++i) {
    BYTE* b = nullptr;
    ASSERT_EQ(m->Alloc(&b, 200000, 0), S_OK);
    ASSERT_EQ(m->Free(b), S_OK);
  }
  EXPECT_EQ(mirel->Trims(), 1u);
}

TEST(Mirel, AnswersOnlyItsInterfaces) {
  auto m = NewManager();
  void* p = nullptr;
  EXPECT_EQ(m->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, m.get());
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(m->QueryInterface(IID_IMalloc, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

TEST(Mirel, FinalReleaseReportsAndFreesEveryHeldBlock) {
  std::vector<std::string> lines;
  BYTE *a = nullptr, *b = nullptr, *c = nullptr;
  {
    auto m = NewManager();
    Impl(m)->SetTrace([&](const std::u16string& s) { lines.push_back(text::Utf16ToUtf8(s)); });
    ASSERT_EQ(m->Alloc(&a, 10, 0), S_OK);
    ASSERT_EQ(m->Alloc(&b, 20, 0), S_OK);
    ASSERT_EQ(m->Alloc(&c, 30, 0), S_OK);
    ASSERT_EQ(m->AddRefCnt(b), S_OK);
    ASSERT_EQ(m->Free(c), S_OK);
  }  // valgrind checks that a and b went back to the allocator
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "CMirel::FinalRelease: Memory leak detected:\n");
  std::regex row(R"(CMirel::FinalRelease: Address=0x([0-9A-F]{16}), Reference Count=(\d+)\n)");
  std::set<std::pair<uintptr_t, unsigned>> seen;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch mt;
    ASSERT_TRUE(std::regex_match(lines[i], mt, row)) << lines[i];
    seen.insert({std::stoull(mt[1], nullptr, 16), unsigned(std::stoul(mt[2]))});
  }
  std::set<std::pair<uintptr_t, unsigned>> want{{reinterpret_cast<uintptr_t>(a), 1u},
                                                {reinterpret_cast<uintptr_t>(b), 2u}};
  EXPECT_EQ(seen, want);
}

// A block that stands for memory held elsewhere gives that memory back exactly once: when
// its last reference goes (on that thread, free to call the manager again), or at the
// manager's final release when a holder leaked it; a plain block never runs a release.
TEST(Mirel, HoldingBlocksReleaseWhatTheyStandForOnce) {
  struct Held {
    IMirel* manager = nullptr;
    int released = 0;
    bool managerUsable = false;
  };
  auto release = [](void* c) {
    auto* h = static_cast<Held*>(c);
    ++h->released;
    if (!h->manager) return;
    BYTE* p = nullptr;  // the manager's lock is not held here
    h->managerUsable = SUCCEEDED(h->manager->Alloc(&p, 8, 0)) && SUCCEEDED(h->manager->Free(p));
  };
  {
    auto m = NewManager();
    Held held{m.get()};
    BYTE* p = nullptr;
    ASSERT_EQ(m->AllocHolding(&p, 40, release, &held), S_OK);
    ASSERT_EQ(m->AddRefCnt(p), S_OK);
    EXPECT_EQ(m->Free(p), S_OK);
    EXPECT_EQ(held.released, 0);
    EXPECT_EQ(m->Free(p), S_OK);
    EXPECT_EQ(held.released, 1);
    EXPECT_TRUE(held.managerUsable);
    EXPECT_EQ(m->Free(p), E_FAIL);
    EXPECT_EQ(held.released, 1);
    EXPECT_EQ(m->AllocHolding(&p, 40, nullptr, &held), E_POINTER);
    // A plain block allocated where the holding one was runs nothing.
    ASSERT_EQ(m->Alloc(&p, 40, 0), S_OK);
    EXPECT_EQ(m->Free(p), S_OK);
    EXPECT_EQ(held.released, 1);
  }
  Held leaked;
  {
    auto m = NewManager();
    Impl(m)->SetTrace([](const std::u16string&) {});
    BYTE* p = nullptr;
    ASSERT_EQ(m->AllocHolding(&p, 40, release, &leaked), S_OK);
  }
  EXPECT_EQ(leaked.released, 1);
}

TEST(Mirel, NoReportWhenNothingIsHeld) {
  int calls = 0;
  auto m = NewManager();
  Impl(m)->SetTrace([&](const std::u16string&) { ++calls; });
  BYTE* p = nullptr;
  ASSERT_EQ(m->Alloc(&p, 8, 0), S_OK);
  ASSERT_EQ(m->Free(p), S_OK);
  m->Sweep();
  m.reset();
  EXPECT_EQ(calls, 0);
}

// Graph elements on several threads share one manager: a frame passed between
// threads keeps exactly the references its holders took.
TEST(Mirel, ConcurrentHoldersKeepCountsExact) {
  auto m = NewManager();
  constexpr int kThreads = 4, kRounds = 2000;
  std::vector<std::thread> threads;
  std::vector<BYTE*> shared(8);
  for (auto& p : shared) ASSERT_EQ(m->Alloc(&p, 256, 0), S_OK);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        BYTE* own = nullptr;
        if (m->Alloc(&own, 64 + t, 0) != S_OK) return;
        BYTE* s = shared[(i + t) % shared.size()];
        m->AddRefCnt(s);
        own[0] = static_cast<BYTE>(i);
        m->Free(own);
        m->Free(s);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Impl(m)->LiveBlocks(), shared.size());
  for (auto* p : shared) {
    EXPECT_EQ(m->Free(p), S_OK);
    EXPECT_EQ(m->Free(p), E_FAIL);
  }
  EXPECT_EQ(Impl(m)->LiveBlocks(), 0u);
}

}  // namespace
