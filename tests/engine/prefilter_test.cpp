// The prefilters (regexp/engine/prefilter.h, unit_search.h) against the exact backtracker run on its own: for
// every row the engine's global Execute (through NewMatcher, which picks the prefiltered matcher) must give
// the backtracker's matches and groups on short random texts, on a long one that takes the vectorised scan,
// and on the row's own edge texts; each row also names the prefilter it is meant to exercise, so a change in
// the analysis cannot silently move a row off its path. Then the probe scan against a one-by-one scan, and
// generated patterns of the shapes the analysis looks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/prefilter.h"
#include "regexp/engine/program.h"
#include "regexp/engine/syntax.h"
#include "regexp/engine/unit_search.h"

namespace regexp::engine {
namespace {

using testing::U16;
using testing::EngineMatches;
using testing::U8;
using Kind = Prefilter::Kind;

std::vector<int> BacktrackerMatches(const Program& program, std::u16string_view text) {
  return testing::AllMatches(NewBacktrackMatcher(program, text), program, text);
}

std::u16string RandomText(std::mt19937& rng, const std::vector<std::u16string>& tokens, int count) {
  std::u16string out;
  for (int i = 0; i < count; ++i) out += tokens[rng() % tokens.size()];
  return out;
}

// Random texts of the tokens and the edge texts through the engine and through the backtracker alone.
void ExpectBacktrackerAnswers(const char* pattern, Flags flags, const std::vector<const char*>& tokenList,
                              const std::vector<const char*>& edges) {
  Regex regex = Regex::Compile(U16(pattern), flags);
  Program program = CompileProgram(Parse(U16(pattern)), flags);
  std::vector<std::u16string> tokens;
  for (const char* t : tokenList) tokens.push_back(U16(t));
  std::vector<std::u16string> texts;
  for (const char* t : edges) texts.push_back(U16(t));
  std::mt19937 rng(12345);
  for (int i = 0; i < 400; ++i) texts.push_back(RandomText(rng, tokens, i % 24));
  texts.push_back(RandomText(rng, tokens, 3000));
  for (const std::u16string& text : texts) {
    if (EngineMatches(regex, text) != BacktrackerMatches(program, text)) {
      ADD_FAILURE() << "/" << pattern << "/ on \"" << U8(text.substr(0, 200)) << "\" (" << text.size() << " units)";
      return;
    }
  }
}

struct Row {
  const char* name;
  const char* pattern;
  Flags flags;
  Kind kind;           // the prefilter the row is for
  bool endCheck;       // the row has an end condition
  std::vector<const char*> tokens;  // random texts are made of these
  std::vector<const char*> edges;   // texts tried as they are
};

TEST(PrefilterTest, SameMatchesAsTheBacktracker) {
  const Flags none{}, casei{true, false}, multi{false, true};
  const std::vector<Row> rows = {
      {"literal", "Sherlock Holmes", none, Kind::kPrefix, false, {"Sherlock", " ", "Holmes", "x", "Sher"},
       {"", "Sherlock Holmes", "xSherlock HolmesSherlock Holmes", "Sherlock Holme"}},
      {"literal overlapping", "aab", none, Kind::kPrefix, false, {"a", "b", "aab"}, {"aaab", "aabaab", "aa"}},
      {"literal ignoreCase", "Sherlock Holmes", casei, Kind::kPrefix, false, {"sherlock", "SHERLOCK", " ", "hOlMeS", "k"},
       {"SHERLOCK HOLMES", "sherlock holmes!"}},
      {"ignoreCase non-ASCII", "straße", casei, Kind::kPrefix, false, {"STRASSE", "STRAẞE", "straße", "Straße", "ß"},
       {"STRAßE", "strASSE"}},
      {"Cyrillic literal", "Шерлок Холмс", none, Kind::kPrefix, false, {"Шерлок", " ", "Холмс", "шерлок", "Ш"},
       {"Шерлок Холмс", "ШерлокШерлок Холмс"}},
      {"surrogate pair", "😀x", none, Kind::kPrefix, false, {"😀", "x", "\xed\xa0\xbd", "a"}, {"😀x", "😀😀x"}},
      {"names", "Sherlock|Holmes|Watson|Irene|John", none, Kind::kPrefix, false,
       {"Sherlock", "Holmes", "Wat", "son", "John", " ", "Jo", "Irene"}, {"IreneJohn", "Watso"}},
      {"quoted lazy", "\".*?\"", none, Kind::kPrefix, false, {"\"", "a", "\n", " "}, {"\"\"", "\"a\nb\"c\""}},
      {"quoted greedy", "\".*\"", none, Kind::kPrefix, false, {"\"", "a", "\n", "\"\""}, {"\"a\"b\"\nc\"", "\""}},
      {"bracketed greedy", "<[^>]*>", none, Kind::kPrefix, false, {"<", ">", "a", "<a>"}, {"<<>>", "<a"}},
      {"bracketed lazy", "<[^>]*?>", none, Kind::kPrefix, false, {"<", ">", "a"}, {"<<>>", "<a>>"}},
      {"delimiter inside the run, lazy", "<[a-z>]*?>", none, Kind::kPrefix, false, {"<", ">", "a", "B"},
       {"<a>b>", "<aB>"}},
      {"line start", "^(\\w+) ([A-Z])", multi, Kind::kPrefix, false, {"ab", " ", "X", "\n", "\r", "\r\n"},
       {"ab X", "\nab X\r\ncd Y"}},
      // No first units (a line may start with almost anything): the start loop scans for the line ends.
      {"line start, any first unit", "^([^ ]+ [^ ]+) ([DIWEF])", multi, Kind::kPrefix, false,
       {"2022/06", " ", "06:25", "I", "E4", "\n", "\r\n", "x"}, {"a b I", "a b I\nc d E\n", "\n\na b W"}},
      {"line start, may be empty", "^[^ ]*", multi, Kind::kPrefix, false, {"ab", " ", "\n", "\r", "\r\n"},
       {"", "\n", "a\n", "a\n\n", " \r"}},
      {"word start with backreference", "\\b(\\w+)\\s+\\1\\b", none, Kind::kPrefix, false,
       {"the", " ", "then", "a", "\n", "_"}, {"the the", "thethe the", "a a a"}},
      {"two digits", "(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])", none,
       Kind::kPrefix, false, {"1", "25", "255", "256", ".", "0", "9"}, {"255.255.255.255", "1.2.3.4", "01.02.03.04"}},
      {"word run", "\\w+", none, Kind::kWordRun, false, {"ab", " ", "_", "é", "9"}, {"", " ", "a"}},
      {"run of a class holding U+0000 over kanji", "[\\x00Az3]+", none, Kind::kWordRun, false,
       {"A", "z", "語", "3", "AAAAAAAAAAAAAAAAAAAA", " "}, {"語語語", "A語"}},
      {"the same class inside a pattern", "x[\\x00Az3]+y", none, Kind::kPrefix, false,
       {"x", "y", "A", "語", "AAAAAAAAAAAAAAAAAAAA", "語語語語語語語語語語語語語語語語"}, {"xAy", "xA語y"}},
      // The count of a leading repeat is followed, so what comes after it is probed at its offset.
      {"counted run before spaces", "[a-c]{3}\\s+x", none, Kind::kPrefix, false, {"a", "b", "ab", " ", "\n", "x", "abc"},
       {"abc x", "abcd x", "ab x", "aabc  x"}},
      {"counted run with a range", "x[ab]{2,4}c", none, Kind::kPrefix, false, {"x", "a", "b", "c", "ab"},
       {"xabc", "xac", "xababc", "xaaaaac"}},
      // Dense candidates (a space) before a gap too large for the DFA: on the long text the run's sets are
      // ANDed into the candidate mask block by block.
      {"dense run before a gap", "[a-z]{5}\\s+[\\s\\S]{0,60}x", none, Kind::kPrefix, false,
       {"a", "e", "t", "abcde", " ", "\n", "x", "Q"}, {"abcde x", "abcd x", "aabcde  Qx", "abcdef\nabcde x"}},
      {"the count decides", "a{2}ab", none, Kind::kPrefix, false, {"a", "b", "aa"}, {"aab", "aaab", "aaaab", "ab"}},
      {"counted run repeated", "(?:a{2,3})+b", none, Kind::kPrefix, false, {"a", "b", "aa"}, {"aab", "aaaaab", "ab"}},
      {"longer word run", "[a-c]{3,}", none, Kind::kWordRun, false, {"a", "b", "d", "abc"}, {"ab", "abc", "ab abcd"}},
      {"end after a unit", "(a+)+$", none, Kind::kNone, true, {"a", "b"}, {"", "a", "ab", "ba"}},
      {"end with a prefix", "Sh\\w*k$", none, Kind::kPrefix, true, {"Sh", "k", "a", "\n"}, {"Shk", "Shak\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::shared_ptr<const Prefilter> pf = BuildPrefilter(CompileProgram(Parse(U16(row.pattern)), row.flags));
    ASSERT_NE(pf, nullptr);
    EXPECT_EQ(pf->kind(), row.kind);
    EXPECT_EQ(pf->end.lastUnits.has_value(), row.endCheck);

    ExpectBacktrackerAnswers(row.pattern, row.flags, row.tokens, row.edges);
  }
}

// The required unit: found where every path consumes it, not where a path avoids it; the engine's answers
// stay the backtracker's with that unit missing, first, last or everywhere.
TEST(PrefilterTest, RequiredUnitBoundsTheStarts) {
  struct RequiredRow {
    const char* pattern;
    bool required;
    std::vector<const char*> tokens;
  };
  const std::vector<RequiredRow> rows = {
      {"(a|aa)*c", true, {"a", "aa", "c", "b"}},
      {"(.*,){3}X", true, {"a", ",", "X", "\n"}},
      {"a(?=b)\\w*Z", true, {"a", "b", "Z", "q"}},
      {"a+(x|y)", true, {"a", "x", "y"}},
      {"Zq|qZ", false, {"Z", "q"}},
      {"(?:Q)?a*b?", false, {"a", "Q", "b"}},
      {"(?=Q)\\w", false, {"Q", "a"}},
  };
  for (const RequiredRow& row : rows) {
    SCOPED_TRACE(row.pattern);
    Program program = CompileProgram(Parse(U16(row.pattern)), {});
    std::shared_ptr<const Prefilter> pf = BuildPrefilter(program);
    EXPECT_EQ(pf != nullptr && pf->end.requiredUnits.has_value(), row.required);
    ExpectBacktrackerAnswers(row.pattern, {}, row.tokens, {"", "c", "X", "Z", "aaaa", "Zaaaa", "aaaaZ"});
  }
}

// Against a one-by-one scan: probes at offsets before, at and after the position, sets of one unit, of a
// range, of several ranges, several probes of one unit each, units at both ends of the range of char16_t, and
// `last` everywhere in the text; texts up to 600 units long, so the kernels that take 64 units a round and the
// rarest-probe-first scan with its fallback (mixed probes on a text where the rarest holds often) all run.
TEST(PrefilterTest, ProbeScanFindsTheFirstPositionWhereAllProbesHold) {
  std::mt19937 rng(7);
  const char16_t alphabet[] = {u'a', u'b', u'c', u'\n', 0, 0xFFFF, 0xD83D, u'z', u'A'};
  auto set = [](std::initializer_list<std::pair<char16_t, char16_t>> ranges, int offset, bool outside) {
    UnitProbe p;
    p.offset = offset;
    p.outsideMatches = outside;
    for (auto [lo, hi] : ranges) {
      p.lo[p.rangeCount] = lo;
      p.hi[p.rangeCount++] = hi;
    }
    return p;
  };
  // "a" or "A": the unit tested with the case bit set.
  auto casePair = [](UnitProbe p) {
    p.orMask = 0x20;
    return p;
  };
  const std::vector<std::vector<UnitProbe>> probeSets = {
      {set({{u'a', u'a'}}, 0, false)},
      {set({{u'a', u'a'}}, 0, false), set({{u'b', u'c'}}, 1, false)},
      {set({{u'\n', u'\n'}}, -1, true), set({{u'a', u'a'}, {u'z', u'z'}}, 0, false)},
      {set({{0, 0}, {0xFFFF, 0xFFFF}}, 2, false)},
      {set({{u'a', u'a'}}, 0, false), set({{0, 0}, {u'c', u'c'}}, 1, false), set({{u'b', u'b'}, {u'z', u'z'}}, 2, false)},
      {set({{0xD800, 0xDBFF}}, 0, false), set({{u'a', u'c'}}, 5, false), set({{u'b', u'b'}}, 3, false)},
      {set({{u'a', u'a'}}, 0, false), set({{u'b', u'b'}}, 1, false)},
      {set({{u'b', u'b'}}, 2, false), set({{u'a', u'a'}}, -1, false), set({{u'c', u'c'}}, 1, false)},
      {casePair(set({{u'a', u'a'}}, 0, false)), set({{u'b', u'c'}}, 1, false)},
      {set({{u'z', u'z'}}, 0, false), casePair(set({{u'a', u'a'}}, 3, false))},
      {},
  };
  for (int round = 0; round < 200; ++round) {
    std::u16string text;
    const int length = round % 5 == 0 ? 3 * round : static_cast<int>(rng() % 80);
    for (int i = 0; i < length; ++i) text.push_back(alphabet[rng() % (round % 3 == 0 ? 3 : std::size(alphabet))]);
    for (const auto& probes : probeSets) {
      const int from = length ? static_cast<int>(rng() % (length + 1)) : 0;
      for (int last : {length, length - 1, from + 17, from}) {
        int expected = -1;
        for (int p = from; p <= last && expected < 0; ++p) {
          bool all = true;
          for (const UnitProbe& probe : probes) all = all && ProbeHolds(probe, text, p);
          if (all) expected = p;
        }
        for (const bool wide : {true, false}) {
          AllowWideVectors(wide);
          const int got = ScanProbes(text, from, last, probes.data(), static_cast<int>(probes.size()));
          AllowWideVectors(true);
          ASSERT_EQ(got, expected) << "round " << round << " from " << from << " last " << last << " probes "
                                   << probes.size() << (wide ? "" : ", 256-bit kernels");
        }
      }
    }
  }
}

// One hit in a long run of misses, at every distance from every start: the kernels' first blocks, the step to
// where their loads fill whole cache lines, their rounds and their tails each meet the hit somewhere, for a
// unit probe, a range probe, a pair of probes and a lead with a negative offset, from texts placed at every
// unit alignment.
TEST(PrefilterTest, ProbeScanFindsALoneHitFromEveryStart) {
  const auto probe = [](char16_t lo, char16_t hi, int offset) {
    UnitProbe p;
    p.offset = offset;
    p.rangeCount = 1;
    p.lo[0] = lo;
    p.hi[0] = hi;
    return p;
  };
  const std::vector<std::vector<UnitProbe>> probeSets = {
      {probe(u'a', u'a', 0)},
      {probe(u'a', u'c', 0)},
      {probe(u'a', u'a', 0), probe(u'x', u'x', 1)},
      {probe(u'a', u'a', -1), probe(u'x', u'x', 0)},
  };
  std::u16string buffer(400, u'b');
  for (int shift = 0; shift < 32; ++shift) {
    for (const int hit : {0, 1, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200, 299}) {
      std::fill(buffer.begin(), buffer.end(), u'b');
      buffer[shift + hit] = u'a';
      buffer[shift + hit + 1] = u'x';
      const std::u16string_view text(buffer.data() + shift, 300);
      for (const auto& probes : probeSets) {
        int at = -1;
        for (int p = 0; p < 300 && at < 0; ++p)
          if (std::all_of(probes.begin(), probes.end(), [&](const UnitProbe& q) { return ProbeHolds(q, text, p); }))
            at = p;
        for (int from = 0; from <= std::min(at < 0 ? 299 : at, 40); ++from) {
          for (const bool wide : {true, false}) {
            AllowWideVectors(wide);
            const int got = ScanProbes(text, from, 299, probes.data(), static_cast<int>(probes.size()));
            AllowWideVectors(true);
            ASSERT_EQ(got, at) << "shift " << shift << " hit " << hit << " from " << from << " probes "
                               << probes.size() << (wide ? "" : ", 256-bit kernels");
          }
        }
      }
    }
  }
}

// The window check of a literal's candidates against the per-offset test it stands for: random ranges, case
// bits and unchecked offsets, over units at the edges of the unsigned compare (0, 0x7FFF/0x8000, 0xFFFF).
TEST(PrefilterTest, WindowCheckAgreesWithEachOffset) {
  std::mt19937 rng(99);
  const char16_t units[] = {0, 1, u'A', u'a', u'Z', u'z', 0x7FFF, 0x8000, 0xFFFE, 0xFFFF, 0x0430, 0x0410};
  for (int round = 0; round < 2000; ++round) {
    UnitWindow window;
    window.count = static_cast<int>(rng() % (kWindowUnits + 1));
    for (int k = 0; k < window.count; ++k) {
      if (rng() % 4 == 0) continue;  // unchecked
      const char16_t lo = units[rng() % std::size(units)];
      window.lo[k] = lo;
      window.span[k] = static_cast<char16_t>(rng() % 3 == 0 ? rng() % 40 : 0);
      window.orMask[k] = rng() % 3 == 0 ? 0x20 : 0;
    }
    char16_t text[kWindowUnits];
    for (int k = 0; k < kWindowUnits; ++k)
      text[k] = rng() % 2 == 0 ? static_cast<char16_t>(window.lo[k] + rng() % 3 - (rng() % 2) * 0x20)
                               : units[rng() % std::size(units)];
    bool want = true;
    for (int k = 0; k < window.count; ++k)
      want = want && static_cast<char16_t>((text[k] | window.orMask[k]) - window.lo[k]) <= window.span[k];
    ASSERT_EQ(WindowFits(text, window), want) << "round " << round;
  }
}

// Literals whose candidates are checked by the window: shorter than, as long as and longer than the window,
// case-blind or not, on texts of near misses (one unit off at each offset in turn, or of the other case) and
// with the literal ending the text, where the window would reach past it.
TEST(PrefilterTest, LiteralsAroundTheWindowGiveTheBacktrackersAnswers) {
  const char* const literals[] = {"Ab", "Sherlock", "Sherlock Holme", "Sherlock Holmes", "Sherlock Holmes!",
                                  "Sherlock Holmes, Watson", "Шерлок Холмс"};
  for (const char* literal : literals) {
    for (const Flags flags : {Flags{}, Flags{true, false}}) {
      const std::u16string whole = U16(literal);
      std::vector<std::u16string> nearMisses = {whole, u"x", u" "};
      for (std::size_t k = 0; k < whole.size(); ++k) {
        std::u16string miss = whole, other = whole;
        miss[k] = static_cast<char16_t>(miss[k] + 1);
        other[k] = static_cast<char16_t>(other[k] ^ 0x20);
        nearMisses.push_back(miss);
        nearMisses.push_back(other);
      }
      std::vector<std::string> tokens;
      for (const std::u16string& t : nearMisses) tokens.push_back(U8(t));
      std::vector<std::string> edges;
      for (int pad = 0; pad < 20; ++pad) edges.push_back(std::string(pad, 'x') + literal);
      std::vector<const char*> tokenPointers, edgePointers;
      for (const std::string& t : tokens) tokenPointers.push_back(t.c_str());
      for (const std::string& e : edges) edgePointers.push_back(e.c_str());
      SCOPED_TRACE(std::string(literal) + (flags.ignoreCase ? " (ignoreCase)" : ""));
      ExpectBacktrackerAnswers(literal, flags, tokenPointers, edgePointers);
    }
  }
}

// The backward scan against a one-by-one scan: a unit, a range, a case pair (the bit mask), a range at the top of
// char16_t; texts up to 300 units (the 64-unit rounds, the 16-unit blocks, the scalar start) and every `last`.
TEST(PrefilterTest, BackwardScanFindsTheLastUnitInRange) {
  std::mt19937 rng(5);
  const char16_t alphabet[] = {u'a', u'b', u'B', u'c', 0xFFFF, 0xFFFE, u'\n'};
  auto range = [](char16_t lo, char16_t hi, char16_t orMask) {
    UnitProbe p;
    p.rangeCount = 1;
    p.lo[0] = lo;
    p.hi[0] = hi;
    p.orMask = orMask;
    return p;
  };
  const UnitProbe probes[] = {range(u'c', u'c', 0), range(u'b', u'c', 0), range(u'b', u'b', 0x20),
                              range(0xFFFE, 0xFFFF, 0)};
  for (int round = 0; round < 60; ++round) {
    std::u16string text;
    const int length = static_cast<int>(rng() % 300);
    const int spread = round % 2 == 0 ? 2 : 7;  // often none of the probe's units at all
    for (int i = 0; i < length; ++i) text.push_back(alphabet[rng() % spread]);
    for (const UnitProbe& probe : probes) {
      for (int last = length - 1; last >= 0; --last) {
        int expected = last;
        while (expected >= 0 && !ProbeHolds(probe, text, expected)) --expected;
        ASSERT_EQ(ScanOneRangeBack(text, last, probe), expected) << "round " << round << " last " << last;
      }
    }
  }
}

// The membership bits of 64 units against one-by-one tests, for ASCII sets (the nibble lookup; one holding
// U+0000, which units from U+8000 up must not pass for), a set with units beyond ASCII (the range compare) and
// a case pair (the bit mask), also near the text's end.
TEST(PrefilterTest, MemberMaskHoldsOneBitPerMember) {
  auto setOf = [](std::u16string_view members) {
    UnitSet set;
    for (char16_t u : members) set.Add(u);
    return set;
  };
  const std::vector<UnitSet> sets = {setOf(u"_09azAZbcd\x7f"), setOf(std::u16string_view(u"\0Az3", 4)),
                                                        setOf(u"a\u00e9\uffff\u0100"), setOf(u"sS")};
  const char16_t alphabet[] = {u'a', u'_', u'S', u's', 0x7F, 0x80, 0xE9, 0xFF, 0x100, 0x161, 0xFFFF, u'9', u' ',
                               0, u'A', u'z', 0x8A9E, 0xD800};
  std::mt19937 rng(3);
  std::u16string text;
  for (int i = 0; i < 300; ++i) text.push_back(alphabet[rng() % (sizeof alphabet / sizeof alphabet[0])]);
  for (const auto& set : sets) {
    UnitProbe probe;
    ASSERT_TRUE(ProbeFromSet(set, 0, probe));
    for (long long base : {0LL, 1LL, 64LL, 230LL, 236LL, 237LL, 299LL}) {
      std::uint64_t expected = 0;
      for (int i = 0; i < 64; ++i)
        if (base + i < static_cast<long long>(text.size()) && ProbeHolds(probe, text, base + i)) expected |= 1ULL << i;
      EXPECT_EQ(MemberMask(text, base, probe), expected) << "base " << base << " ranges " << probe.rangeCount;
    }
  }
}

// Generated patterns of the prefiltered shapes (a leading repeat before a literal, words, anchors, "\b",
// alternations, "$") over a small alphabet, against the backtracker on every text over it up to length 5.
TEST(PrefilterTest, GeneratedPatternsGiveTheBacktrackersAnswers) {
  static const char* const kLead[] = {"", "a+", "[ab]*", "(a+)", "\\w{1,2}", "^", "\\b", "b*?", "(?:ab|ba)", "a|b"};
  static const char* const kBody[] = {"@", "@a", "ab", "a@b", "(@+)", "b", "\\.a", "", "(?=a)a", "(?!b)@"};
  static const char* const kTail[] = {"", "$", "a*$", "\\b", "(b|@)+$", "a?"};
  const std::u16string alphabet = u"ab@.\n";
  std::vector<std::u16string> texts{u""};
  for (std::size_t i = 0; texts[i].size() < 5; ++i)
    for (char16_t c : alphabet) texts.push_back(texts[i] + c);
  int mismatches = 0;
  for (const char* lead : kLead)
    for (const char* body : kBody)
      for (const char* tail : kTail)
        for (bool multiline : {false, true}) {
          const std::string pattern = std::string(lead) + body + tail;
          Flags flags{false, multiline};
          Regex regex = Regex::Compile(U16(pattern), flags);
          Program program = CompileProgram(Parse(U16(pattern)), flags);
          for (const std::u16string& text : texts) {
            if (EngineMatches(regex, text) != BacktrackerMatches(program, text)) {
              ADD_FAILURE() << "/" << pattern << "/" << (multiline ? "m" : "") << " on \"" << U8(text) << "\"";
              if (++mismatches >= 5) return;
              break;
            }
          }
        }
}

// The vectorised kernels see 16 or 64 units at once, so only long texts reach them: generated classes over
// units where packing, sign and case have edges (U+0000, 0x7F/0x80, 0xFF/0x100, 0x7FFF/0x8000, kanji,
// surrogates, U+FFFF), in the shapes that take the run scans, the probe scans and the masks, against the plain
// backtracker (no one-unit repeats, so no vector scan of its own) on long random texts over the same units.
TEST(PrefilterTest, VectorScansAgreeOnLongTextsOfEdgeUnits) {
  const std::u16string units = {0x0000, u'A', u'a', u'z', u'3', u' ', u'\n', u'_', 0x7F, 0x80, 0xFF, 0x100,
                                0x7FFF, 0x8000, 0x8A9E, 0xD800, 0xDC00, 0xFFFF, 0x00E9, 0x212A};
  auto escaped = [](char16_t u) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(u));
    return std::string(buffer);
  };
  static const char* const kShapes[] = {"%s+", "%s*x", "x%s+y", "%s+?A", "(%s+)z", "%s{3,}", "^%s+", "\\b%s+"};
  std::mt19937 rng(2026);
  int mismatches = 0;
  for (int round = 0; round < 400; ++round) {
    std::string set = rng() % 3 == 0 ? "[^" : "[";
    for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
      const char16_t lo = units[rng() % units.size()];
      set += escaped(lo);
      if (rng() % 2 == 0) {
        const char16_t hi = units[rng() % units.size()];
        if (hi > lo) set += "-" + escaped(hi);
      }
    }
    set += "]";
    char pattern[160];
    std::snprintf(pattern, sizeof pattern, kShapes[round % (sizeof kShapes / sizeof kShapes[0])], set.c_str());
    const Flags flags{round % 4 == 1, round % 4 == 2};
    Regex regex = Regex::Compile(U16(pattern), flags);
    Program plain = CompileProgram(Parse(U16(pattern)), flags, true);
    for (int t = 0; t < 4; ++t) {
      // Runs of one unit up to 80 long (past a 64-unit block), each ended by any unit.
      std::u16string text;
      const char16_t favourite = units[rng() % units.size()];
      while (text.size() < 300) {
        text.append(rng() % 81, favourite);
        text.push_back(units[rng() % units.size()]);
      }
      if (EngineMatches(regex, text) != BacktrackerMatches(plain, text)) {
        ADD_FAILURE() << "/" << pattern << "/ ignoreCase " << flags.ignoreCase << " multiline " << flags.multiline
                      << " on a text of " << text.size() << " units";
        if (++mismatches >= 5) return;
        break;
      }
    }
  }
}

}  // namespace
}  // namespace regexp::engine
