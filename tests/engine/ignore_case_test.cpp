// The generated IgnoreCase table: simple upper-case mapping, except characters whose full upper case has
// several units and non-ASCII characters whose upper case is ASCII, which stay themselves.
#include <gtest/gtest.h>

#include <vector>

#include "regexp/engine/casefold.h"

namespace regexp::engine {
namespace {

struct Row {
  const char* name;
  char16_t unit;
  char16_t canonical;
};

TEST(IgnoreCaseTest, Table) {
  const std::vector<Row> rows = {
      {"ASCII lower", u'a', u'A'},
      {"ASCII upper", u'Z', u'Z'},
      {"digit", u'7', u'7'},
      {"Latin-1", u'é', u'É'},
      {"y with diaeresis leaves Latin-1", u'ÿ', u'Ÿ'},
      {"Greek", u'σ', u'Σ'},
      {"final sigma", u'ς', u'Σ'},
      {"Cyrillic", u'ш', u'Ш'},
      {"full-width", u'ａ', u'Ａ'},
      {"sharp s: full upper case is SS", u'ß', u'ß'},
      {"ligature ff", u'ﬀ', u'ﬀ'},
      {"n preceded by apostrophe", u'ŉ', u'ŉ'},
      {"alpha with ypogegrammeni: full upper case has two units", u'ᾳ', u'ᾳ'},
      {"long s maps to ASCII S: kept", u'ſ', u'ſ'},
      {"dotless i maps to ASCII I: kept", u'ı', u'ı'},
      {"Kelvin sign has no upper case", u'\u212A', u'\u212A'},
      {"micro sign", u'µ', u'Μ'},
      {"surrogate", u'\xD800', u'\xD800'},
      {"hiragana", u'あ', u'あ'},
  };
  for (const Row& r : rows) EXPECT_EQ(static_cast<int>(Canonicalize(r.unit)), static_cast<int>(r.canonical)) << r.name;
}

}  // namespace
}  // namespace regexp::engine
