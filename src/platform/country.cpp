// The country code: a given number, else the locale's territory as its international dialling code.
#include <cstdlib>
#include <string_view>

#include "platform/host.h"

namespace orbix {

namespace {

// A locale code and the country code it stands for.
struct CodeCountry {
  std::string_view code;
  int country;
};

// Territories: ISO 3166 two letters.
constexpr CodeCountry territories[] = {
    {"US", 1},   {"CA", 1},   {"NL", 31},  {"BE", 32},  {"FR", 33},  {"ES", 34},  {"HU", 36},
    {"IT", 39},  {"RO", 40},  {"CH", 41},  {"AT", 43},  {"GB", 44},  {"UK", 44},  {"DK", 45},
    {"SE", 46},  {"NO", 47},  {"PL", 48},  {"DE", 49},  {"PE", 51},  {"MX", 52},  {"AR", 54},
    {"BR", 55},  {"CL", 56},  {"CO", 57},  {"VE", 58},  {"MY", 60},  {"AU", 61},  {"ID", 62},
    {"PH", 63},  {"NZ", 64},  {"SG", 65},  {"TH", 66},  {"RU", 7},   {"KZ", 7},   {"EG", 20},
    {"ZA", 27},  {"GR", 30},  {"JP", 81},  {"KR", 82},  {"VN", 84},  {"CN", 86},  {"TR", 90},
    {"IN", 91},  {"PK", 92},  {"IR", 98},  {"MA", 212}, {"DZ", 213}, {"TN", 216}, {"NG", 234},
    {"PT", 351}, {"LU", 352}, {"IE", 353}, {"IS", 354}, {"MT", 356}, {"CY", 357}, {"FI", 358},
    {"BG", 359}, {"LT", 370}, {"LV", 371}, {"EE", 372}, {"UA", 380}, {"RS", 381}, {"HR", 385},
    {"SI", 386}, {"BA", 387}, {"MK", 389}, {"CZ", 420}, {"SK", 421}, {"HK", 852}, {"TW", 886},
    {"AE", 971}, {"IL", 972}, {"SA", 966},
};

// A locale without a territory ("de", "fr.UTF-8") stands for its language's home country.
constexpr CodeCountry languages[] = {
    {"en", 1},  {"de", 49}, {"fr", 33}, {"it", 39}, {"nl", 31},  {"sv", 46},  {"da", 45},
    {"nb", 47}, {"nn", 47}, {"no", 47}, {"fi", 358}, {"es", 34}, {"pt", 351}, {"pl", 48},
    {"cs", 420}, {"sk", 421}, {"hu", 36}, {"el", 30}, {"tr", 90}, {"ru", 7},  {"ja", 81},
    {"ko", 82}, {"zh", 86}, {"he", 972}, {"is", 354},
};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The country of a code in a table; 1 for a code the table lacks.
template <size_t N>
int country_in(const CodeCountry (&table)[N], std::string_view code) {
  for (const auto& entry : table)
    if (entry.code == code) return entry.country;
  return 1;
}

}  // namespace

int country_of_locale(const std::string& locale) {
  // language[_TERRITORY][.codeset][@modifier]
  std::string_view text = locale;
  text = text.substr(0, text.find_first_of(".@"));
  const size_t underscore = text.find('_');
  if (underscore != std::string_view::npos) {
    std::string territory;
    for (char c : text.substr(underscore + 1)) territory += upper(c);
    return country_in(territories, territory);
  }
  std::string language;
  for (char c : text) language += lower(c);
  return country_in(languages, language);  // "C", "POSIX" and anything unknown: 1
}

int detect_country(std::optional<int> option) {
  if (option) return *option;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return country_of_locale(value);
  }
  return 1;
}

}  // namespace orbix
