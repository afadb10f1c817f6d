// tests/host/HostServicesTest.cpp: the host's answers over a small hand-made market.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "Gbk.h"
#include "services/HostServices.h"
#include "services/TextCodec.h"

#if !defined(_WIN32)
#include <tesselwin.h>
#endif

using tdvtest::Gbk;

namespace {

// The first argument becomes item 0, not the item read as kItemClose: item i holds close + i *
// 0.25, so a bar made with 10.0 gives 10.0 for item 0, 10.75 for item 3 and 11.75 for item 7.
// Quarters are exact in binary, which lets the tests compare doubles with EXPECT_EQ.
tessel::Bar MakeBar(uint32_t date, double close) {
  tessel::Bar bar;
  bar.date = date;
  for (int i = 0; i < 8; ++i) bar.v[i] = close + i * 0.25;  // items distinguishable by value
  return bar;
}

// Three bars on 20240102, 20240103 and 20240105 for the stock; none for the second goods.
tessel::Market SmallMarket() {
  // The expected values in the tests below are worked out from this market by hand, so a change
  // here must be carried into them. Several tests also index goods and categories by place:
  // goods[1] is the one without bars and categories[0] the one with four entries.
  tessel::Market m;
  tessel::Goods stock;
  stock.code = "SHHQ600000";
  stock.name = "浦江银行";
  stock.bars = {MakeBar(20240102, 10.0), MakeBar(20240103, 11.0), MakeBar(20240105, 12.0)};
  // Each entry is a date, an item number and a value. Item 8 is left out on 20240103 to give a bar
  // without a value, and item 9 has a value although m.items below does not list it.
  stock.items = {{20240102, 8, 1234.5}, {20240105, 8, 99.0}, {20240105, 9, 7.0}};
  tessel::FlowRecord r1;
  r1.date = 20240102;
  for (int i = 0; i < 12; ++i) r1.a[i] = (i + 1) * 1000;
  tessel::FlowRecord r2;
  r2.date = 20240105;
  // A route through double would round this to 2^53 and lose the final 1, so the byte comparison
  // in the capital-flow test shows that amounts stay integers all the way.
  r2.a[0] = (int64_t(1) << 53) + 1;  // beyond a double's exact integers
  r2.a[8] = -5;
  r2.a[11] = INT64_MIN;
  stock.flow = {r1, r2};
  tessel::Goods bare;
  bare.code = "SZHQ000002";
  bare.name = "万科,地产";
  tessel::Goods index;
  index.code = "SHHQ000001";
  index.name = "上证指数";
  index.bars = {MakeBar(20240102, 3000.0)};
  m.goods = {stock, bare, index};

  tessel::Category all;
  all.path = "内地股市\\沪深A股";
  // positions and codes run in parallel: entry i of one belongs to entry i of the other. Here the
  // positions already ascend, so stored order and position order agree;
  // CategoryEntriesFollowPositionsNotStoredOrder covers the case where they differ.
  all.positions = {0, 1, 2, 3};
  all.codes = {"SHHQ600000", "", "SZHQ000002", "SZHQ999999"};  // empty entry, unknown code
  tessel::Category empty;
  empty.path = "Veltra板块\\空板块";
  m.categories = {all, empty};
  // Deliberately unsorted, so that a host which sorted the days would fail the catalog test.
  m.tradingDays = {20240105, 20240102, 20240103};
  m.items = {{"主力持仓", 8}};
  return m;
}

class HostServicesTest : public ::testing::Test {
 protected:
  // services is built from market, so market has to stay declared before it: members are
  // initialised in the order of declaration, whatever the order written here.
  HostServicesTest() : market(SmallMarket()), services(market, "/tmp/host") {}

  template <typename T>
  T* Service(int32_t number) {
    // The host hands the service back as a bare pointer and static_cast checks nothing, so number
    // and T must belong together. A refusal is recorded as a failure but does not end the test;
    // the caller then gets whatever p holds, which is null if the host left it alone.
    void* p = nullptr;
    EXPECT_NE(services.Host()->QueryService(number, &p), 0) << number;
    return static_cast<T*>(p);
  }
  IObjectFactory* Factory() { return Service<IObjectFactory>(kServiceObjectFactory); }
  IGoodsFinder* Finder() { return static_cast<IGoodsFinder*>(Factory()->CreateObject(7, 150)); }
  ICategoryTree* Tree() { return static_cast<ICategoryTree*>(Factory()->CreateObject(2, 107)); }
  IDataCatalog* Catalog() {
    // The catalog takes two steps, the directory from the factory and then the catalog by its
    // identifier, and either may give null. Callers therefore check the result before they use it.
    auto* dir = static_cast<ICatalogDirectory*>(Factory()->CreateObject(23, 193));
    return dir ? dir->FindCatalog(TDV_DATA_CATALOG_GUID) : nullptr;
  }
  IGoods* Stock() { return Finder()->FindGoods("SHHQ600000"); }

  tessel::Market market;
  tessel::HostServices services;
};

// The search is a lower bound over the bars' dates 20240102, 20240103 and 20240105. For 20240104
// the first date not below it is the third, so the answer is 2; past the last bar the answer is 3,
// which is not a valid position. Read as signed, 0xFFFFFFFF would be -1 and give 0 instead.
TEST_F(HostServicesTest, FindDateGivesFirstPositionOnOrAfterTheDate) {
  IDaySeries* s = Stock()->GetDaySeries(0, -1);
  ASSERT_NE(s, nullptr);
  struct Case {
    uint32_t date;
    int32_t position;
  } cases[] = {
      {20231229, 0},                                   // before the first bar
      {20240102, 0},    {20240103, 1}, {20240104, 2},  // between two bars: the later one
      {20240105, 2},    {20240106, 3},                 // past the end: the number of bars
      {0xFFFFFFFFu, 3},                                // compared unsigned
  };
  for (const Case& c : cases) EXPECT_EQ(s->FindDate(c.date), c.position) << c.date;
  s->Release();
}

TEST_F(HostServicesTest, BarDatesAndValuesOutOfRangeAreZero) {
  IDaySeries* s = Stock()->GetDaySeries(0, -1);
  ASSERT_NE(s, nullptr);
  // Position 3 is what FindDate gives for a date past the end, so a caller may pass that result
  // straight on and gets 0. The two extreme values catch a range check that overflows or looks at
  // one end only.
  struct DateCase {
    int32_t position;
    uint32_t date;
  } dates[] = {{-1, 0}, {0, 20240102}, {2, 20240105}, {3, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
  for (const DateCase& c : dates) EXPECT_EQ(s->GetBarDate(c.position), c.date) << c.position;

  // Zero stands for an unknown item, a bar without a value and a position out of range alike, so a
  // caller cannot tell these from a stored zero. The value 13.75 is the third bar's 12.0 plus 7 *
  // 0.25.
  struct ValueCase {
    int32_t position, item;
    double value;
  } values[] = {
      {0, kItemOpen, 10.0},
      {0, kItemClose, 10.75},
      {2, kItemFloatShares, 13.75},
      {0, 8, 1234.5},  // extra item from the catalog
      {1, 8, 0.0},     // no value at that bar
      {2, 8, 99.0},
      {2, 9, 0.0},   // a value exists but the catalog does not know item 9
      {0, -1, 0.0},  // unknown item
      {0, 100, 0.0},
      {-1, kItemClose, 0.0},  // out of range
      {3, kItemClose, 0.0},
      {-1, -1, 0.0},
  };
  for (const ValueCase& c : values)
    EXPECT_EQ(s->GetValue(c.position, c.item), c.value) << c.position << "," << c.item;
  s->Release();
}

TEST_F(HostServicesTest, GoodsWithoutBarsHasNoSeriesAndSeriesAreCounted) {
  IGoods* bare = Finder()->FindGoods("SZHQ000002");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetDaySeries(0, -1), nullptr);
  EXPECT_STREQ(bare->GetName(), Gbk("万科,地产").c_str());

  IDaySeries* a = Stock()->GetDaySeries(0, -1);
  IDaySeries* b = Stock()->GetDaySeries(0, -1);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);  // one object per call, each released on its own
  // Only a and b count: the call on the goods without bars gave null, created nothing and so needs
  // no release.
  EXPECT_EQ(services.Counters().seriesCreated, 2);
  a->Release();
  // One series is still held here. Balanced turns true only when everything handed out has come
  // back, which is how these tests detect a leak.
  EXPECT_FALSE(services.Counters().Balanced());
  b->Release();
  EXPECT_EQ(services.Counters().seriesReleased, 2);
  EXPECT_TRUE(services.Counters().Balanced());
}

TEST_F(HostServicesTest, FindGoodsTakesTheExactCodeElseTheOneGoodsAUsualFormNames) {
  IGoodsFinder* finder = Finder();
  IGoods* stock = services.FindGoods("SHHQ600000");
  IGoods* index = services.FindGoods("SHHQ000001");
  IGoods* bare = services.FindGoods("SZHQ000002");
  ASSERT_TRUE(stock && index && bare);
  // Goods are compared by address, so each form must lead to the same object, not to an equal one.
  // "000002" is found because only the SZ goods has those digits, while "sh000002" names an
  // exchange that lacks them. Letter case and surrounding blanks do not matter, but a code one
  // digit short finds nothing.
  const struct {
    const char* text;
    IGoods* found;
  } cases[] = {
      {"SHHQ600000", stock}, {"600000", stock},       {"sh600000", stock},    {"600000.SH", stock},
      {"shhq600000", stock}, {" SHHQ600000 ", stock}, {"000002", bare},       {"sz000002", bare},
      {"sh000002", nullptr}, {"sh000001", index},     {"SHHQ60000", nullptr}, {"600001", nullptr},
      {"", nullptr},         {"XYZ", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(finder->FindGoods(c.text), c.found) << c.text;
  EXPECT_EQ(finder->FindGoods(nullptr), nullptr);

  // A bare code both exchanges have names no goods.
  tessel::Market two = SmallMarket();
  // With SZHQ000001 added beside SHHQ000001, the digits 000001 fit two goods and the bare form
  // finds neither. A prefix settles it again, as "sz000001" shows.
  two.goods.push_back(tessel::Goods{});
  two.goods.back().code = "SZHQ000001";
  two.goods.back().name = "平安银行";
  tessel::HostServices both(two, "/tmp/host");
  IGoods* pingan = both.FindGoods("SZHQ000001");
  ASSERT_NE(pingan, nullptr);
  EXPECT_EQ(both.FindGoods("000001"), nullptr);
  EXPECT_EQ(both.FindGoods("sz000001"), pingan);
  EXPECT_NE(both.FindGoods("SHHQ000001"), pingan);
}

TEST_F(HostServicesTest, TranslateTextCopiesOnlyWhenItFits) {
  IResourceService* res = Service<IResourceService>(kServiceResource);
  // The size counts the terminating zero, so a text fits only if its length is below the size: 31
  // characters fit in 32 bytes, 32 do not. A text that does not fit leaves an empty string, never
  // a shortened one.
  struct Case {
    size_t length;
    int32_t size;
    bool copied;
  } cases[] = {
      {0, 32, true},    {31, 32, true},    {32, 32, false}, {40, 32, false},
      {127, 128, true}, {128, 128, false}, {5, 1, false},
  };
  for (const Case& c : cases) {
    std::string text(c.length, 'x');
    char buffer[256];
    std::memset(buffer, '#', sizeof buffer);
    res->TranslateText(0, text.c_str(), buffer, c.size);
    EXPECT_EQ(std::string(buffer), c.copied ? text : std::string()) << c.length << "/" << c.size;
    // Bytes from the stated size onward must still hold the filler, which shows that the size
    // given is respected and not the real 256 bytes of the array.
    for (size_t i = static_cast<size_t>(c.size); i < sizeof buffer; ++i)
      ASSERT_EQ(buffer[i], '#') << "wrote past the buffer at " << i;
  }
  // A GBK path that fits is passed unchanged, byte for byte.
  std::string path = Gbk("Veltra板块\\银行");
  char buffer[32];
  res->TranslateText(0, path.c_str(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), path);
  // With size 0 there is no room even for the terminating zero, so nothing may be written.
  char untouched = '#';
  res->TranslateText(0, "abc", &untouched, 0);
  EXPECT_EQ(untouched, '#');
}

// Terminal output of plug-in text that is not all GBK: what converts stays, each bad byte is '?'.
TEST(TextCodecTest, LossyConversionKeepsWhatConvertsAndMarksEachBadByte) {
  // In the fifth case 0x7F cannot be a second byte, so only 0xCA turns into '?' and 0x7F is kept
  // as a character of its own. The "a" is joined on separately because a hex escape takes in every
  // hex digit after it, and "\x7Fa" would be read as one number.
  const struct {
    std::string gbk, utf8;
  } cases[] = {
      {"abc", "abc"},
      {"\xCA\xFD\xBE\xDD", "数据"},
      {"\xCA\xFD\x80", "数€"},  // code page 936's single-byte euro sign
      {"\xCA\xFD\xCA", "数?"},  // a lead byte at the very end
      {std::string("\xCA\x7F") + "a", std::string("?\x7F") + "a"},  // the next byte is no trail
      {"\xB5\x5C\xFF", "礬?"},  // a trail byte that equals '\\' belongs to its character
  };
  for (const auto& c : cases) EXPECT_EQ(tessel::GbkToUtf8Lossy(c.gbk), c.utf8) << c.utf8;
}

TEST_F(HostServicesTest, CategoryListsEntriesByPositionWithEmptyEntriesAsNone) {
  ICategoryTree* tree = Tree();
  ICategory* category = tree->OpenCategory(Gbk("内地股市\\沪深A股").c_str());
  ASSERT_NE(category, nullptr);
  IGoods** items = nullptr;
  // The count covers entries without goods too, so a caller must test each pointer for null before
  // using it.
  ASSERT_EQ(category->GetGoodsList(0, &items), 4);
  EXPECT_EQ(items[0], Finder()->FindGoods("SHHQ600000"));
  EXPECT_EQ(items[1], nullptr);  // empty entry
  EXPECT_EQ(items[2], Finder()->FindGoods("SZHQ000002"));
  EXPECT_EQ(items[3], nullptr);  // code the host does not have
  category->FreeGoodsList(items);

  ICategory* empty = tree->OpenCategory(Gbk("Veltra板块\\空板块").c_str());
  ASSERT_NE(empty, nullptr);
  // An empty category still gives out a list, which has to be handed back like any other; that is
  // why the counters below show two lists and not one.
  ASSERT_EQ(empty->GetGoodsList(0, &items), 0);
  empty->FreeGoodsList(items);

  tessel::HostCounters c = services.Counters();
  EXPECT_EQ(c.listsGiven, 2);
  EXPECT_EQ(c.listsFreed, 2);
  EXPECT_TRUE(c.Balanced());
  category->FreeGoodsList(items);  // handed back twice: ignored, but seen
  EXPECT_EQ(services.Counters().listsFreedUnknown, 1);
  EXPECT_FALSE(services.Counters().Balanced());

  // The path must match exactly: a leading part of it, a trailing separator, a forward slash and
  // an empty path each find nothing.
  const char* missing[] = {"内地股市", "内地股市\\沪深A股\\", "内地股市/沪深A股", ""};
  for (const char* path : missing)
    EXPECT_EQ(tree->OpenCategory(Gbk(path).c_str()), nullptr) << path;
  // The UTF-8 form of the path is not the host's text.
  EXPECT_EQ(tree->OpenCategory("内地股市\\沪深A股"), nullptr);
}

TEST_F(HostServicesTest, CategoryEntriesFollowPositionsNotStoredOrder) {
  market.categories[0].positions = {30, 10, 20, 0};
  // The fixture's host was built before the positions were changed, so a new one is made from the
  // altered market. Positions serve only to sort: 0, 10, 20, 30 give four neighbouring entries,
  // and the gaps between them are not filled.
  tessel::HostServices shuffled(market, "/tmp/host");
  ICategory* category = shuffled.OpenCategory(Gbk("内地股市\\沪深A股"));
  ASSERT_NE(category, nullptr);
  IGoods** items = nullptr;
  ASSERT_EQ(category->GetGoodsList(0, &items), 4);
  EXPECT_EQ(items[0], nullptr);                           // position 0: unknown code
  EXPECT_EQ(items[1], nullptr);                           // position 10: empty entry
  EXPECT_EQ(items[2], shuffled.FindGoods("SZHQ000002"));  // position 20
  EXPECT_EQ(items[3], shuffled.FindGoods("SHHQ600000"));  // position 30
  category->FreeGoodsList(items);
}

TEST_F(HostServicesTest, CapitalFlowBlockHoldsOnlyDatesAndAmounts) {
  auto* data = Service<IGoodsDataService>(kServiceGoodsData);
  IGoods* stock = Stock();
  IGoodsData* flow = data->GetGoodsData(kGoodsDataCapitalFlow, stock);
  ASSERT_NE(flow, nullptr);
  // The block is read between Lock and Unlock. Unlock also hands the object back, as dataUnlocked
  // counts below, so flow and h are not used after it.
  flow->Lock();
  const SGoodsDataHeader* h = flow->GetBlock();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->pGoods, stock);
  EXPECT_EQ(h->nKind, 143);
  EXPECT_EQ(h->nCount, 2u);
  EXPECT_EQ(h->nRecordSize, 334);

  // Expected bytes written out by hand: little-endian date at 4, amounts at the twelve offsets.
  const int offsets[12] = {26, 46, 66, 86, 106, 126, 146, 166, 266, 286, 306, 326};
  // Starting from zeros and comparing all 668 bytes also checks the gaps: a byte outside the date
  // and the twelve amounts that is not zero fails the test.
  std::vector<unsigned char> expected(2 * 334, 0);
  // Writes the lowest byte first by shifting, so the expected bytes do not depend on the byte
  // order of the machine that runs the test.
  auto put = [&](size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) expected[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put(4, 20240102, 4);
  for (int i = 0; i < 12; ++i) put(offsets[i], (i + 1) * 1000, 8);
  put(334 + 4, 20240105, 4);
  // The second record starts at 334, and only its amounts 0, 8 and 11 are set, at offsets 26, 266
  // and 326. The others stay zero.
  put(334 + 26, (uint64_t(1) << 53) + 1, 8);
  put(334 + 266, uint64_t(-5), 8);
  put(334 + 326, uint64_t(1) << 63, 8);
  EXPECT_EQ(std::vector<unsigned char>(h->pRecords, h->pRecords + 2 * 334), expected);
  EXPECT_EQ(h->pRecords[334 + 4], 0xE9);  // 20240105 = 0x0134D6E9
  // Bit 53 lies in byte 6, which holds bits 48 to 55, as its bit 5: 0x20. The next check is the
  // low byte of -5 in two's complement, 0xFB.
  EXPECT_EQ(h->pRecords[334 + 26 + 6], 0x20);
  EXPECT_EQ(h->pRecords[334 + 266], 0xFB);
  flow->Unlock();

  // Goods without flow records, another kind number and null goods each give null. None of these
  // counts as given, so dataGiven stays at 1.
  EXPECT_EQ(data->GetGoodsData(kGoodsDataCapitalFlow, Finder()->FindGoods("SZHQ000002")), nullptr);
  EXPECT_EQ(data->GetGoodsData(142, stock), nullptr);
  EXPECT_EQ(data->GetGoodsData(kGoodsDataCapitalFlow, nullptr), nullptr);
  tessel::HostCounters c = services.Counters();
  EXPECT_EQ(c.dataGiven, 1);
  EXPECT_EQ(c.dataUnlocked, 1);
}

TEST_F(HostServicesTest, ServicesAndObjectsByNumber) {
  IPluginHost* host = services.Host();
  for (int32_t number : {kServiceObjectFactory, kServiceResource, kService59, kServiceGoodsData}) {
    void* p = nullptr;
    EXPECT_NE(host->QueryService(number, &p), 0) << number;
    EXPECT_NE(p, nullptr) << number;
  }
  for (int32_t number : {0, 1, 44, 58, 95, 101, -1}) {
    // Starting from a pointer that is not null shows that a refused query clears the result
    // itself, so a caller that ignores the return value does not keep an old pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->QueryService(number, &p), 0) << number;
    EXPECT_EQ(p, nullptr) << number;
  }
  EXPECT_EQ(host->QueryService(kServiceResource, nullptr), 0);

  IObjectFactory* f = Factory();
  EXPECT_NE(f->CreateObject(7, 150), nullptr);
  EXPECT_NE(f->CreateObject(2, 107), nullptr);
  EXPECT_NE(f->CreateObject(23, 193), nullptr);
  // Kind and version must match as a pair. The second and third entries join numbers that are each
  // valid elsewhere, and the last one swaps a valid pair.
  struct Pair {
    int32_t kind, version;
  } none[] = {{7, 151}, {2, 150}, {23, 107}, {0, 0}, {150, 7}};
  for (const Pair& p : none) EXPECT_EQ(f->CreateObject(p.kind, p.version), nullptr) << p.kind;

  auto* dir = static_cast<ICatalogDirectory*>(f->CreateObject(23, 193));
  EXPECT_NE(dir->FindCatalog(TDV_DATA_CATALOG_GUID), nullptr);
  EXPECT_EQ(dir->FindCatalog("{87301177-ff67-4eb8-b68e-9aa43fb4d327}"), nullptr);
  EXPECT_EQ(dir->FindCatalog(""), nullptr);
  EXPECT_EQ(dir->FindCatalog(nullptr), nullptr);

  EXPECT_NE(host->GetCommandItemRegistry(407), nullptr);
  EXPECT_EQ(host->GetCommandItemRegistry(406), nullptr);
}

TEST_F(HostServicesTest, EachPartCanBeRefused) {
  struct Case {
    tessel::HostPart part;
    int32_t service;
  } services_[] = {
      {tessel::HostPart::kObjectFactory, kServiceObjectFactory},
      {tessel::HostPart::kResource, kServiceResource},
      {tessel::HostPart::kService59, kService59},
      {tessel::HostPart::kGoodsData, kServiceGoodsData},
  };
  for (const Case& c : services_) {
    services.Refuse(c.part);
    void* p = nullptr;
    EXPECT_EQ(services.Host()->QueryService(c.service, &p), 0) << c.service;
    services.Refuse(c.part, false);
    EXPECT_NE(services.Host()->QueryService(c.service, &p), 0) << c.service;
  }
  // The factory is fetched before its objects are refused and stays usable, so a refusal acts at
  // each request and not on what was handed out earlier. For the same reason dir is fetched before
  // the catalog is refused, and the directory itself is refused only after that.
  IObjectFactory* f = Factory();
  services.Refuse(tessel::HostPart::kGoodsFinder);
  EXPECT_EQ(f->CreateObject(7, 150), nullptr);
  services.Refuse(tessel::HostPart::kCategoryTree);
  EXPECT_EQ(f->CreateObject(2, 107), nullptr);
  auto* dir = static_cast<ICatalogDirectory*>(f->CreateObject(23, 193));
  ASSERT_NE(dir, nullptr);
  services.Refuse(tessel::HostPart::kCatalog);
  EXPECT_EQ(dir->FindCatalog(TDV_DATA_CATALOG_GUID), nullptr);
  services.Refuse(tessel::HostPart::kCatalogDirectory);
  EXPECT_EQ(f->CreateObject(23, 193), nullptr);
  services.Refuse(tessel::HostPart::kRegistry);
  EXPECT_EQ(services.Host()->GetCommandItemRegistry(407), nullptr);
  // Clears every refusal by counting through the enumeration, which relies on its values running
  // from 0 without gaps and on kCount standing last.
  for (int part = 0; part < static_cast<int>(tessel::HostPart::kCount); ++part)
    services.Refuse(static_cast<tessel::HostPart>(part), false);
  EXPECT_NE(f->CreateObject(7, 150), nullptr);
  EXPECT_NE(services.Host()->GetCommandItemRegistry(407), nullptr);
}

TEST_F(HostServicesTest, CatalogGivesTradingDaysInFileOrderAndItemsByExactName) {
  IDataCatalog* catalog = Catalog();
  ASSERT_NE(catalog, nullptr);
  ASSERT_EQ(catalog->GetTradingDayCount(), 3);
  // The caller provides the array and must size it from GetTradingDayCount, since GetTradingDays
  // is not told how long it is. The fourth element is a marker that shows writing stops after
  // three dates.
  uint32_t days[4] = {0, 0, 0, 77};
  catalog->GetTradingDays(0, days);
  EXPECT_EQ(days[0], 20240105u);
  EXPECT_EQ(days[1], 20240102u);
  EXPECT_EQ(days[2], 20240103u);
  EXPECT_EQ(days[3], 77u);  // count dates, no more

  IDataItemList* items = catalog->GetDataItemList();
  ASSERT_NE(items, nullptr);
  int32_t n = -1;
  EXPECT_TRUE(items->FindItem(Gbk("主力持仓").c_str(), &n));
  EXPECT_EQ(n, 8);
  // The UTF-8 form, a leading part, a trailing blank and an empty name each find nothing, and n
  // must keep its -1: a failed search leaves the caller's number alone.
  for (const std::string& name :
       {std::string("主力持仓"), Gbk("主力"), Gbk("主力持仓 "), std::string()}) {
    n = -1;
    EXPECT_FALSE(items->FindItem(name.c_str(), &n)) << name;
    EXPECT_EQ(n, -1);
  }
}

TEST_F(HostServicesTest, HostPathEndsWithTheSeparator) {
#if defined(_WIN32)
  const char sep = '\\';
#else
  const char sep = '/';
#endif
  char buffer[260];
  services.Host()->GetHostPath(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), std::string("/tmp/host") + sep);
  tessel::HostServices withSep(market, std::string("/tmp/host") + sep);
  withSep.Host()->GetHostPath(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), std::string("/tmp/host") + sep);  // not doubled
  std::memset(buffer, '#', sizeof buffer);
  // "/tmp/host" has 9 bytes, the separator makes 10 and the terminating zero 11. With 10 there is
  // no room for the zero, and since the buffer still holds the full path from this call, the empty
  // string expected next must come from the host's own write.
  services.Host()->GetHostPath(buffer, 11);  // exactly the path and its zero
  EXPECT_EQ(std::string(buffer), std::string("/tmp/host") + sep);
  services.Host()->GetHostPath(buffer, 10);  // does not fit: empty, never cut short
  EXPECT_EQ(std::string(buffer), "");
}

// A provider that records what the host asks.
struct RecordingProvider : ICommandItemProvider {
  IGeneric* GetInterface(int32_t) override { return nullptr; }
  void NotifyCommandItem(intptr_t) override {}
  // Enables command 1 and disables the rest, so the registry test can tell both answers from the
  // -1 a command has before it is asked.
  void UpdateCommandState(ICommandItem* item) override { item->Enable(item->GetCommandId() == 1); }
  void ExecuteCommand(ICommandItem*) override {}
};

TEST_F(HostServicesTest, RegistryKeepsItemsAndTheirState) {
  RecordingProvider provider;
  ICommandItemRegistry* registry = services.Host()->GetCommandItemRegistry(407);
  SCommandItem item;
  // The zeros also end the text, because the memcpy below copies only the characters and no
  // terminator.
  std::memset(&item, 0, sizeof item);
  std::string text = Gbk("数据分析");
  std::memcpy(item.szText, text.data(), text.size());
  item.nCommandId = 1;
  registry->AddCommandItem(item, &provider);
  // The same structure is reused for the second command. That the first still has its own text
  // afterwards shows the registry keeps a copy and not a pointer to item.
  item.nCommandId = 2;
  std::memset(item.szText, 'x', sizeof item.szText);  // unterminated: bounded by the field
  registry->AddCommandItem(item, &provider);

  std::vector<tessel::HostCommandItem*> commands = services.Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]->Text(), text);
  EXPECT_EQ(commands[1]->Text(), std::string(64, 'x'));
  EXPECT_EQ(commands[0]->Provider(), &provider);
  EXPECT_EQ(commands[0]->Enabled(), -1);
  for (tessel::HostCommandItem* c : commands) c->Provider()->UpdateCommandState(c);
  EXPECT_EQ(commands[0]->Enabled(), 1);
  EXPECT_EQ(commands[1]->Enabled(), 0);
  EXPECT_EQ(commands[1]->GetCommandId(), 2);
}

TEST(HostServicesText, MarketTextWithoutGbkFormIsRefused) {
  // Refused as the host starts, also for a category's entry whose list is made later.
  const std::function<void(tessel::Market&)> changes[] = {
      [](tessel::Market& m) { m.goods[1].name = "emoji \xF0\x9F\x98\x80"; },
      [](tessel::Market& m) { m.categories[0].codes[3] = "emoji \xF0\x9F\x98\x80"; },
      [](tessel::Market& m) { m.categories[1].path = "emoji \xF0\x9F\x98\x80"; },
  };
  for (const auto& change : changes) {
    tessel::Market m = SmallMarket();
    change(m);
    EXPECT_THROW(tessel::HostServices(m, "/tmp"), std::runtime_error);
  }
}

// The goods' names in code page 936 whatever their mix: Chinese, ASCII, empty, one holding a
// zero byte (which the names' conversion in one go must not take for a separator).
TEST(HostServicesText, EveryGoodsHasItsOwnName) {
  for (bool zero : {false, true}) {
    tessel::Market m = SmallMarket();
    m.goods[1].name = "";
    // The length is passed because a plain literal would end at the zero byte. The goods before it
    // has an empty name, so a conversion that lost count of the names would give one goods the
    // text of another.
    m.goods[2].name = zero ? std::string("A\0B", 3) : std::string("ABC");
    tessel::HostServices services(m, "/tmp");
    for (const tessel::Goods& g : m.goods) {
      IGoods* goods = services.FindGoods(g.code);
      ASSERT_NE(goods, nullptr) << g.code;
      // Both sides are compared as C strings, so for the name holding a zero byte only the "A"
      // before it counts.
      EXPECT_EQ(std::string(goods->GetName()), tessel::Utf8ToGbk(g.name).c_str()) << g.code;
    }
  }
}

// Only the host's own goods get a capital-flow block: not another object, nor an address inside
// one of the host's goods.
TEST_F(HostServicesTest, CapitalFlowOnlyForTheHostsOwnGoods) {
  // It has the same code as the real stock, so a host that judged goods by their code would accept
  // it. Only the object's identity may decide.
  struct Foreign final : IGoods {
    const char* GetCode() override { return "SHHQ600000"; }
    const char* GetName() override { return ""; }
    IDaySeries* GetDaySeries(int32_t, int32_t) override { return nullptr; }
  } foreign;
  auto* data = Service<IGoodsDataService>(kServiceGoodsData);
  IGoods* stock = Stock();
  EXPECT_EQ(data->GetGoodsData(kGoodsDataCapitalFlow, &foreign), nullptr);
  // This address lies past the start of a real goods object, so a mere range check would let it
  // through. It is only passed for comparison; calling a method through it would be undefined.
  IGoods* inside = reinterpret_cast<IGoods*>(reinterpret_cast<char*>(stock) + sizeof(void*));
  EXPECT_EQ(data->GetGoodsData(kGoodsDataCapitalFlow, inside), nullptr);
  IGoodsData* own = data->GetGoodsData(kGoodsDataCapitalFlow, stock);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetBlock()->pGoods, stock);
  // Unlock without a Lock before it is enough to give the block back and balance the counters.
  own->Unlock();
  EXPECT_TRUE(services.Counters().Balanced());
}

// A category first opened by several threads at once is one object with one list.
TEST_F(HostServicesTest, ACategoryFirstOpenedOnSeveralThreadsAtOnceIsOne) {
  const std::string path = Gbk("内地股市\\沪深A股");
  // Each thread writes only its own slot and the slots are read after the joins, so the array
  // needs no lock. The lambda takes t by value because the loop changes it while the threads run.
  ICategory* opened[3] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] { opened[t] = Tree()->OpenCategory(path.c_str()); });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(opened[0], nullptr);
  EXPECT_EQ(opened[1], opened[0]);
  EXPECT_EQ(opened[2], opened[0]);
  IGoods** items = nullptr;
  ASSERT_EQ(opened[0]->GetGoodsList(0, &items), 4);
  EXPECT_EQ(items[0], Finder()->FindGoods("SHHQ600000"));
  EXPECT_EQ(items[2], Finder()->FindGoods("SZHQ000002"));
  opened[0]->FreeGoodsList(items);
}

// Both workers and the user-interface thread read at once; run under ThreadSanitizer too.
TEST_F(HostServicesTest, ObjectsServeSeveralThreadsAtOnce) {
  IGoods* stock = Stock();
  ICategory* category = services.OpenCategory(Gbk("内地股市\\沪深A股"));
  auto* data = Service<IGoodsDataService>(kServiceGoodsData);
  // The stock, the category and the data service are fetched once and shared, while each round
  // takes and returns its own series, list and flow block. FindDate gives 2 for 20240104, hence
  // the date 20240105.
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      IDaySeries* s = stock->GetDaySeries(0, -1);
      if (s->GetBarDate(s->FindDate(20240104)) != 20240105) ADD_FAILURE();
      s->Release();
      IGoods** items = nullptr;
      if (category->GetGoodsList(0, &items) != 4) ADD_FAILURE();
      category->FreeGoodsList(items);
      IGoodsData* flow = data->GetGoodsData(143, stock);
      flow->Lock();
      if (flow->GetBlock()->nCount != 2) ADD_FAILURE();
      flow->Unlock();
    }
  };
  std::thread a(work), b(work);
  work();
  a.join();
  b.join();
  // Read after both joins, when the numbers are final: three runs of 2000 rounds make 6000 of
  // each. An increment lost between threads would show as a smaller number.
  tessel::HostCounters c = services.Counters();
  EXPECT_EQ(c.seriesCreated, 6000);
  EXPECT_EQ(c.listsGiven, 6000);
  EXPECT_EQ(c.dataGiven, 6000);
  EXPECT_TRUE(c.Balanced());
}

}  // namespace

#if !defined(_WIN32) && defined(TDV_MODULE_RES_PATH)
namespace {

// The module's compiled resources registered under a handle of the test's own, as the module's
// load code does with its own base address.
TEST(HostServicesResources, ModuleStringsAndTemplatesComeFromTheHandleGiven) {
  std::ifstream in(TDV_MODULE_RES_PATH, std::ios::binary);
  std::vector<char> res((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(res.empty()) << TDV_MODULE_RES_PATH;
  // The address of a static serves as a handle no loaded module can share, as no other object has
  // that address while the program runs.
  static int anchor;
  HINSTANCE module = reinterpret_cast<HINSTANCE>(&anchor);
  ASSERT_EQ(TwRegisterModuleResources(module, res.data(), res.size()), 1);

  tessel::Market market = SmallMarket();
  tessel::HostServices services(market, "/tmp/host");
  void* p = nullptr;
  ASSERT_NE(services.Host()->QueryService(kServiceResource, &p), 0);
  auto* resources = static_cast<IResourceService*>(p);

  char buffer[64];
  std::string holding = Gbk("主力持仓");
  // The result is the length in bytes without the terminating zero: four characters of two bytes
  // each give 8.
  EXPECT_EQ(resources->LoadResString(buffer, sizeof buffer, module, 1),
            static_cast<int32_t>(holding.size()));
  EXPECT_EQ(std::string(buffer), holding);
  // The buffer still holds the text just loaded, so the empty string checked next shows that a
  // failed load clears it.
  EXPECT_EQ(resources->LoadResString(buffer, sizeof buffer, module, 2), 0);
  EXPECT_EQ(std::string(buffer), "");
  static int other;
  EXPECT_EQ(resources->LoadResString(buffer, sizeof buffer, reinterpret_cast<HINSTANCE>(&other), 1),
            0);
  EXPECT_EQ(resources->LoadResString(buffer, sizeof buffer, nullptr, 1), 0);

  for (int32_t id : {3000, 3004}) {
    const SDialogResource* dialog = resources->LoadDialogTemplate(module, id, 0);
    ASSERT_NE(dialog, nullptr) << id;
    EXPECT_NE(dialog->pTemplate, nullptr);
    EXPECT_EQ(dialog->hInstance, module);
    // DLGTEMPLATEEX: version 1, signature 0xFFFF.
    const unsigned char* bytes = static_cast<const unsigned char*>(dialog->pTemplate);
    // Puts two bytes together with the lower one first, so the header can be read without assuming
    // anything about the template's alignment.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 1);
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 0xFFFF);
    // Held for the life of the module: the same record every time.
    EXPECT_EQ(resources->LoadDialogTemplate(module, id, 0), dialog);
  }
  EXPECT_EQ(resources->LoadDialogTemplate(module, 3001, 0), nullptr);
  EXPECT_EQ(resources->LoadDialogTemplate(nullptr, 3000, 0), nullptr);
  TwUnregisterModuleResources(module);
}

}  // namespace
#endif
