// The multi-literal searcher (regexp/engine/multi_literal.h) against a naive search, with both kernels, on
// generated literal sets and texts built from the units where a hash or a vector lane can go wrong (U+0000,
// 0x7F/0x80, 0xFF/0x100, Cyrillic, kanji, surrogates); then the literal-set prefilter (literal_set.h)
// through the engine against the plain backtracker, each row naming whether it expects the literal set and
// whether the literals are whole matches.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "regexp/engine/literal_set.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/multi_literal.h"
#include "regexp/engine/prefilter.h"
#include "regexp/engine/program.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {
namespace {

using testing::U16;
using testing::U8;
using Kernel = MultiLiteralSearcher::Kernel;

// One literal of single units.
Literal MakeLiteral(const std::u16string& units) {
  Literal literal;
  for (char16_t u : units) {
    LiteralUnits at;
    at.units[at.count++] = u;
    literal.push_back(at);
  }
  return literal;
}

MultiLiteralSearcher::Hit NaiveFind(const std::vector<Literal>& literals, std::u16string_view text, int from,
                                    int last) {
  const int length = static_cast<int>(text.size());
  for (int p = from; p <= last && p < length; ++p) {
    for (std::size_t i = 0; i < literals.size(); ++i) {
      const Literal& literal = literals[i];
      if (p + static_cast<int>(literal.size()) > length) continue;
      std::size_t k = 0;
      while (k < literal.size() && literal[k].Has(text[p + k])) ++k;
      if (k == literal.size()) return {p, static_cast<int>(i)};
    }
  }
  return {};
}

// Every hit of the searcher from each start, with both kernels, against the naive search.
void ExpectNaiveAnswers(const std::vector<Literal>& literals, const std::u16string& text, const std::string& what) {
  const auto searcher = MultiLiteralSearcher::Build(literals);
  ASSERT_NE(searcher, nullptr) << what;
  const int length = static_cast<int>(text.size());
  for (Kernel kernel : {Kernel::kBest, Kernel::k256, Kernel::kPortable}) {
    const char* name = kernel == Kernel::kBest ? "best kernel" : kernel == Kernel::k256 ? "256-bit kernel" : "portable kernel";
    // The global walk over the text, then bounded windows that end inside a block.
    for (int from = 0; from <= length;) {
      const auto want = NaiveFind(literals, text, from, length);
      const auto got = searcher->Find(text, from, length, kernel);
      ASSERT_EQ(got.position, want.position) << what << ", " << name << ", from " << from;
      ASSERT_EQ(got.literal, want.literal) << what << ", " << name << ", from " << from;
      if (got.position < 0) break;
      from = got.position + 1;
    }
    // The whole-match loop (each search from the last match's end) in batches of three and of many, and a
    // bound on the starts.
    for (const int capacity : {3, 1000}) {
      for (const int last : {length, length / 2}) {
        std::vector<int> want, got;
        for (int from = 0;;) {
          const auto hit = NaiveFind(literals, text, from, last);
          if (hit.position < 0) break;
          want.push_back(hit.position);
          want.push_back(hit.position + static_cast<int>(literals[hit.literal].size()));
          from = want.back();
        }
        std::vector<int> slots(2 * capacity);
        std::uint64_t units = 0;
        for (int from = 0;;) {
          const int found = searcher->FindWholeMatches(text, from, last, slots.data(), 2, capacity, units, kernel);
          got.insert(got.end(), slots.begin(), slots.begin() + 2 * found);
          if (found < capacity) break;
          from = got.back();
        }
        ASSERT_EQ(got, want) << what << ", " << name << ", whole matches in batches of " << capacity << " to "
                             << last;
      }
    }
    for (int from = 0; from < length; from += 7) {
      const int last = std::min(length, from + 37);
      const auto want = NaiveFind(literals, text, from, last);
      const auto got = searcher->Find(text, from, last, kernel);
      ASSERT_EQ(got.position, want.position) << what << ", " << name << ", window " << from << ".." << last;
      ASSERT_EQ(got.literal, want.literal) << what << ", " << name << ", window " << from << ".." << last;
    }
  }
}

TEST(MultiLiteralTest, TableAgainstNaiveSearch) {
  struct Row {
    const char* name;
    std::vector<const char*> literals;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"names at both ends", {"Sherlock", "Holmes", "Watson"}, "Sherlock met Watson and Holmes"},
      {"a later literal that is an earlier one's prefix", {"Sherlock Holmes", "Sherlock"}, "Sherlock Sherlock Holmes"},
      {"an earlier literal that is a later one's prefix", {"ab", "abc"}, "xabcab"},
      {"a literal longer than what is left", {"abcdef", "ef"}, "zzzzabcde"},
      {"one-unit literal", {"q", "xyz"}, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaxyzq"},
      {"Cyrillic beside ASCII punctuation", {"Шерлок", "Холмс", "Ф,"}, "Ф, ,,Холмс; Шерлок, Ф,"},
      {"kanji and kana", {"東京", "きょう", "語"}, "今日は東京できょうも日本語"},
      {"the text is shorter than a block", {"ab", "cd"}, "cd"},
      {"empty text", {"ab", "cd"}, ""},
  };
  for (const Row& row : rows) {
    std::vector<Literal> literals;
    for (const char* l : row.literals) literals.push_back(MakeLiteral(U16(l)));
    std::u16string text = U16(row.text);
    // The same text placed after a block's worth of filler too, so that the vector kernel sees it.
    ExpectNaiveAnswers(literals, text, row.name);
    ExpectNaiveAnswers(literals, std::u16string(70, u'.') + text + std::u16string(33, u'-'), row.name);
  }
}

// Random literal sets (some offsets holding several units, as IgnoreCase and small classes make them) and
// random texts over an alphabet of edge units and the literals' own units, so that hits, near misses and
// hash collisions all occur.
TEST(MultiLiteralTest, GeneratedSetsAgainstNaiveSearch) {
  const std::vector<char16_t> edges = {0x0000, 0x0001, 0x007F, 0x0080, 0x00FF, 0x0100, 0x0180, 0x0020, 0x002C,
                                       u'a',   u'A',   u'z',   0x0428, 0x0448, 0x0424, 0x042C, 0x041F, 0x5B57,
                                       0x8A9E, 0x3042, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xFFFF, 0xFF21};
  std::mt19937 rng(2026);
  for (int round = 0; round < 300; ++round) {
    const int count = 1 + static_cast<int>(rng() % (round % 5 == 0 ? 64 : 12));
    std::vector<Literal> literals;
    for (int i = 0; i < count; ++i) {
      Literal literal;
      const int length = 1 + static_cast<int>(rng() % 6);
      for (int k = 0; k < length; ++k) {
        LiteralUnits at;
        const int units = rng() % 4 == 0 ? 2 + static_cast<int>(rng() % 3) : 1;
        for (int j = 0; j < units; ++j) {
          const char16_t u = edges[rng() % edges.size()];
          if (!at.Has(u)) at.units[at.count++] = u;
        }
        literal.push_back(at);
      }
      literals.push_back(literal);
    }
    std::u16string text;
    const int length = static_cast<int>(rng() % 300);
    while (static_cast<int>(text.size()) < length) {
      if (rng() % 6 == 0) {  // a literal, one of its units per offset
        const Literal& literal = literals[rng() % literals.size()];
        for (const LiteralUnits& at : literal) text.push_back(at.units[rng() % at.count]);
      } else {
        text.push_back(edges[rng() % edges.size()]);
      }
    }
    ExpectNaiveAnswers(literals, text, "round " + std::to_string(round));
  }
}

// Sets of the shapes that take the other kernels: windows of ASCII units only (their hash is the unit, every
// other unit one value), some offsets with a case pair or with the non-ASCII folds of "s" and "k" (which take
// the window elsewhere or back to the full hash), more than eight literals (buckets shared) and more than
// sixteen (four offsets hashed), on texts mixing the literals' units with units whose low byte is ASCII (U+0161, U+FF41) or that
// sit at the cap (0x7F, 0x80).
TEST(MultiLiteralTest, AsciiAndFourOffsetWindowsAgainstNaiveSearch) {
  struct Row {
    const char* name;
    int literals;     // how many
    int minLength;    // every literal at least this long
    bool foldPairs;   // some offsets hold a case pair
    bool wideFolds;   // some offsets hold U+017F or U+212A beside "s" / "k"
  };
  const std::vector<Row> rows = {
      {"two ASCII literals, three offsets", 2, 3, false, false},
      {"eight case-blind literals", 8, 4, true, false},
      {"nine literals of four units: buckets shared", 9, 4, false, false},
      {"seventeen literals of four units: four offsets", 17, 4, false, false},
      {"sixty-four case-blind literals", 64, 4, true, false},
      {"sixty-four literals, some with wide folds", 64, 5, true, true},
      {"twenty literals of exactly four units", 20, 4, true, false},
  };
  const std::u16string letters = u"abcdeHhkKsSt ";
  const std::u16string others = {0x007F, 0x0080, 0x0161, 0xFF41, 0x0100, 0x017F, 0x212A, 0x0000};
  std::mt19937 rng(515);
  for (const Row& row : rows) {
    for (int round = 0; round < 12; ++round) {
      std::vector<Literal> literals;
      for (int i = 0; i < row.literals; ++i) {
        Literal literal;
        const int length = row.minLength + static_cast<int>(rng() % 3);
        for (int k = 0; k < length; ++k) {
          LiteralUnits at;
          const char16_t u = letters[rng() % letters.size()];
          at.units[at.count++] = u;
          if (row.foldPairs && u != u' ' && rng() % 2 == 0) at.units[at.count++] = u ^ 0x20;
          if (row.wideFolds && (u == u's' || u == u'k') && rng() % 2 == 0) at.units[at.count++] = u == u's' ? 0x017F : 0x212A;
          literal.push_back(at);
        }
        literals.push_back(literal);
      }
      std::u16string text;
      const int length = 200 + static_cast<int>(rng() % 400);
      while (static_cast<int>(text.size()) < length) {
        const unsigned pick = rng() % 8;
        if (pick == 0) {
          const Literal& literal = literals[rng() % literals.size()];
          for (const LiteralUnits& at : literal) text.push_back(at.units[rng() % at.count]);
        } else {
          text.push_back(pick < 3 ? others[rng() % others.size()] : letters[rng() % letters.size()]);
        }
      }
      ExpectNaiveAnswers(literals, text, std::string(row.name) + ", round " + std::to_string(round));
    }
  }
}

TEST(MultiLiteralTest, RefusesWhatItCannotServe) {
  EXPECT_EQ(MultiLiteralSearcher::Build({}), nullptr);
  EXPECT_EQ(MultiLiteralSearcher::Build({MakeLiteral(u"ab"), Literal{}}), nullptr);
  EXPECT_EQ(MultiLiteralSearcher::Build({MakeLiteral(std::u16string(MultiLiteralSearcher::kMaxLength + 1, u'a'))}),
            nullptr);
  std::vector<Literal> many(MultiLiteralSearcher::kMaxLiterals + 1, MakeLiteral(u"ab"));
  EXPECT_EQ(MultiLiteralSearcher::Build(many), nullptr);
}

// The literal-set matcher and the engine against the plain backtracker: the matcher on the program with its
// groups, the engine's Execute with groups, CountMatches and Test (which run the program without groups,
// where the literals can be whole matches).
TEST(MultiLiteralTest, EngineGivesTheBacktrackersAnswers) {
  struct Row {
    const char* name;
    const char* pattern;
    Flags flags;
    bool literalSet;    // the program without groups gets a literal set
    bool wholeMatches;  // ... whose literals are whole matches
    bool chosen;        // ... and the prefilter takes it
    std::vector<const char*> tokens;
  };
  const Flags none{}, casei{true, false}, multi{false, true};
  const std::vector<Row> rows = {
      {"names", "Sherlock|Holmes|Watson|Irene|Adler|John|Baker|Lestrade|Moriarty|Hudson", none, true, true, true,
       {"Sherlock", "Holmes", "Wat", "son", "John", " ", "Jo", "Irene", "Hud"}},
      {"earlier branch preferred over a longer later one", "Sher|Sherlock|lock", none, true, true, true,
       {"Sher", "lock", "Sherlock", "x"}},
      {"ignoreCase names", "Sherlock Holmes|John Watson|Irene Adler", casei, true, true, true,
       {"sherlock", "SHERLOCK", " ", "HOLMES", "john", "WATSON", "irene adler", "x"}},
      {"ignoreCase non-ASCII fold", "straße|Кот", casei, true, true, true, {"STRASSE", "straße", "STRAẞE", "кот", "КОТ", "Ко"}},
      {"Cyrillic", "Шерлок Холмс|Джон Уотсон", none, true, true, true, {"Шерлок", " ", "Холмс", "Джон", "Уотсон", "Ш"}},
      {"small classes, ignoreCase", "agg[act]taaa|ttta[agt]cct", casei, true, true, true,
       {"agg", "AGG", "c", "t", "taaa", "ttta", "g", "cct", "TTTA"}},
      {"kanji and a surrogate pair", "東京|😀x|語学", none, true, true, true, {"東", "京", "😀", "x", "語", "学", "\xed\xa0\xbd"}},
      {"groups around the alternation", "(ab|cd)(e)", none, true, true, true, {"ab", "cd", "e", "a"}},
      // Not whole matches: the prefilter takes them only where no sparse probe serves; the matcher itself is
      // checked below on every row whatever the prefilter takes.
      {"rare literals before a repeat are left to the probes", "(?:ASIA|AKIA)[A-Z0-7]{4}", none, true, false, false,
       {"ASIA", "AKIA", "ABCD", "7", "x"}},
      {"word boundaries around literals", "\\b(?:the|and)s?\\b", none, true, false, false, {"the", "and", "s", " ", "x"}},
      {"line starts", "^(?:the|and)", multi, true, false, false, {"the", "and", "\n", "\r", "x"}},
      {"a literal then a look-ahead", "(?:the|and)(?=x)", none, true, false, false, {"the", "and", "x", "th"}},
      {"overlapping literals before a look-ahead", "(?:aa|ab)(?=c)", none, true, false, false, {"a", "b", "c"}},
      {"a backreference after the literals", "(ab|cd)\\1", none, true, false, false, {"ab", "cd", "x"}},
      {"a single literal is left to the prefix probes", "Sherlock", none, false, false, false, {"Sherlock", "x"}},
      {"a one-unit branch gives no set", "a|bc", none, false, false, false, {"a", "bc", "x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SyntaxTree tree = Parse(U16(row.pattern));
    const bool backRefs = tree.hasBackRefs;
    if (!backRefs) {
      for (Node& node : tree.nodes)
        if (node.kind == NodeKind::kGroup) node.index = 0;
      tree.groupCount = 0;
    }
    const Program bounds = CompileProgram(tree, row.flags);
    const auto set = BuildLiteralSet(bounds);
    EXPECT_EQ(set != nullptr, row.literalSet);
    if (set) {
      EXPECT_EQ(set->wholeMatches, row.wholeMatches);
    }
    const auto pf = BuildPrefilter(bounds);
    EXPECT_EQ(pf && pf->literalSet, row.chosen);

    const Regex regex = Regex::Compile(U16(row.pattern), row.flags);
    const Program program = CompileProgram(Parse(U16(row.pattern)), row.flags, true);
    std::vector<std::u16string> tokens;
    for (const char* t : row.tokens) tokens.push_back(U16(t));
    // The literal-set matcher on the program with its groups, as Execute would run it.
    const Program full = CompileProgram(Parse(U16(row.pattern)), row.flags);
    const auto fullSet = BuildLiteralSet(full);
    std::mt19937 rng(77);
    for (int i = 0; i < 300; ++i) {
      std::u16string text;
      const int count = i < 299 ? i % 30 : 4000;
      for (int k = 0; k < count; ++k) text += tokens[rng() % tokens.size()];
      const std::vector<int> want = testing::AllMatches(NewBacktrackMatcher(program, text), program, text);
      if (fullSet) {
        ASSERT_EQ(testing::AllMatches(NewLiteralSetMatcher(full, *fullSet, text, INT_MAX), full, text), want)
            << "literal-set matcher on \"" << U8(text.substr(0, 200)) << "\"";
      }
      const std::size_t perMatch = 2 * (program.groupCount + 1);
      ASSERT_EQ(testing::EngineMatches(regex, text), want) << "on \"" << U8(text.substr(0, 200)) << "\"";
      ASSERT_EQ(regex.CountMatches(text), want.size() / perMatch) << "on \"" << U8(text.substr(0, 200)) << "\"";
      ASSERT_EQ(regex.Test(text), !want.empty()) << "on \"" << U8(text.substr(0, 200)) << "\"";
    }
  }
}

}  // namespace
}  // namespace regexp::engine
