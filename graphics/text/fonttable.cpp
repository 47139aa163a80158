// The resident-font table and the family alias lists, as the printer names
// them ("Garmond" and "Universe" are spelled so on purpose: applications ask
// for those names).
#include "graphics/text/fonttable.h"

#include <cstring>

// Constant tables describing the printer's resident fonts, and a lookup from a family name to its
// aliases. The first three arrays run in parallel: position index - 1 in each belongs to the same
// font, so an insertion or a swap must be made in all of them, and code that tests font indexes
// directly has to follow. The alias lists are separate and are found by their first name, through
// FindFamilyAliases, when a font's IFIMETRICS is built.
const char* const DeviceFaceNames[RESIDENT_FONT_COUNT] = {
    "CG Times", "CG Times Italic", "CG Times Bold", "CG Times Bold Italic",
    "Univers Medium", "Univers Medium Italic", "Univers Bold", "Univers Bold Italic",
    "Courier", "Courier Italic", "Courier Bold", "Courier Bold Italic",
    "Univers Medium Condensed", "Univers Medium Condensed Italic", "Univers Bold Condensed",
    "Univers Bold Condensed Italic",
    "Antique Olive", "Antique Olive Italic", "Antique Olive Bold",
    "Albertus Medium", "Albertus Extra Bold", "Clarendon Condensed", "Coronet",
    "Garamond Antiqua", "Garamond Kursiv", "Garamond Halbfett", "Garamond Kursiv Halbfett",
    "Letter Gothic", "Letter Gothic Italic", "Letter Gothic Bold", "Marigold",
    "CG Omega", "CG Omega Italic", "CG Omega Bold", "CG Omega Bold Italic",
    "Arial", "Arial Italic", "Arial Bold", "Arial Bold Italic", "Symbol",
    "Times New Roman", "Times New Roman Italic", "Times New Roman Bold", "Times New Roman Bold Italic",
    "Wingdings",
};

// Index 11, for example, is position 10 here: "Bold", for "Courier Bold". The Garamond faces have
// German face names but English styles, and "Albertus Extra Bold" is "Regular" because it forms a
// family of its own.
const char* const Styles[RESIDENT_FONT_COUNT] = {
    "Regular", "Italic", "Bold", "Bold Italic",  // CG Times
    "Regular", "Italic", "Bold", "Bold Italic",  // Univers
    "Regular", "Italic", "Bold", "Bold Italic",  // Courier
    "Regular", "Italic", "Bold", "Bold Italic",  // Univers Condensed
    "Regular", "Italic", "Bold",                 // Antique Olive
    "Regular", "Regular", "Regular", "Regular",  // Albertus, Albertus Extra Bold, Clarendon, Coronet
    "Regular", "Italic", "Bold", "Bold Italic",  // Garamond
    "Regular", "Italic", "Bold",                 // Letter Gothic
    "Regular",                                   // Marigold
    "Regular", "Italic", "Bold", "Bold Italic",  // CG Omega
    "Regular", "Italic", "Bold", "Bold Italic",  // Arial
    "Regular",                                   // Symbol
    "Regular", "Italic", "Bold", "Bold Italic",  // Times New Roman
    "Regular",                                   // Wingdings
};

// Faces of one family share a number, and style and weight tell them apart. Univers and Univers
// Condensed both use 4148, so PCLSetDeviceFont has to add the condensed style for the latter.
const WORD DevTypeFace[RESIDENT_FONT_COUNT] = {
    4101, 4101, 4101, 4101, 4148, 4148, 4148, 4148, 4099, 4099, 4099, 4099, 4148, 4148, 4148,
    4148, 4168, 4168, 4168, 4362, 4362, 4140, 4116, 4197, 4197, 4197, 4197, 4102, 4102, 4102,
    4297, 4113, 4113, 4113, 4113, 16602, 16602, 16602, 16602, 16686, 16901, 16901, 16901, 16901, 31402,
};

namespace {

// In these lists the first name is the search key and must equal the family name in the font's
// metric resource; the names after it are further ones the font answers to.
const char* const TimesAlias[] = {"CG Times", "CG Times (WN)", "CG Times (W1)", "CG Times (US)", "CG Times (R8)",
                                  "CG Times (E1)"};
// Carries common sans serif names too, so a request for "Helvetica" can be met by Univers.
const char* const UniversAlias[] = {"Univers", "Univers (WN)", "Univers (W1)", "Helv", "Helvetica", "Swiss",
                                    "MS Sans Serif", "Universe"};
// Needs its own list, because the lookup compares whole names and "Univers" would not be found for
// a condensed font.
const char* const UniversCndAlias[] = {"Univers Condensed", "Univers Cd (WN)", "Univers Cd (W1)",
                                       "Universe Condensed"};
const char* const AntiqueOliveAlias[] = {"Antique Olive", "Antique Olv (WN)", "Antique Olv (W1)"};
const char* const AlbertusAlias[] = {"Albertus Medium", "Albertus", "Albertus (WN)", "Albertus (W1)"};
const char* const AlbertusXBAlias[] = {"Albertus Extra Bold", "Albertus Xb", "Albertus Xb (WN)", "Albertus Xb (W1)"};
const char* const ClarendonCndAlias[] = {"Clarendon Condensed", "Clarendon Cd (WN)", "Clarendon Condensed Bold",
                                         "Clarendon Cd (W1)"};
const char* const CoronetAlias[] = {"Coronet", "Coronet (WN)", "Coronet (W1)"};
const char* const CourierAlias[] = {"Courier", "Courier (WN)", "Courier (W1)"};
// The key is plain "Garamond", although the face names in DeviceFaceNames all have a second word.
const char* const GaramondAlias[] = {"Garamond", "Garmond (WN)", "Garmond (W1)", "ITC Garamond", "Garamond (US)",
                                     "Garamond (R8)", "Garamond (E1)", "AGaramond"};
const char* const LtrGothicAlias[] = {"Letter Gothic", "Letter Gothic (WN)", "LetterGothic", "Letter Gothic (W1)"};
const char* const MarigoldAlias[] = {"Marigold", "Marigold (WN)", "Marigold (W1)"};
const char* const CGOmegaAlias[] = {"CG Omega", "CG Omega (WN)", "CG Omega (W1)"};
const char* const ArialAlias[] = {"Arial", "M Arial (WN)"};
const char* const SymbolAlias[] = {"Symbol", "M Symbol (UD)"};
const char* const TimesNewAlias[] = {"Times New Roman", "M Times New (WN)", "Tms Rmn", "Times Roman", "Times",
                                     "TmsRmn", "Varitimes", "Dutch", "MS Serif", "TimesRoman", "Times New"};
const char* const WingDingsAlias[] = {"Wingdings", "Wingdings (UD)"};

template <size_t N>
constexpr FamilyAliases List(const char* const (&names)[N]) {
    // The count comes from the array's type, so adding an alias needs no other change.
    return FamilyAliases{names, N};
}

}  // namespace

// The order is free, since the first names all differ. The number of entries must equal
// FAMILY_ALIAS_LISTS: an entry left out would have null names, which the lookup reads without a
// test.
const FamilyAliases FamilyAliasLists[FAMILY_ALIAS_LISTS] = {
    List(TimesAlias),    List(UniversAlias),      List(UniversCndAlias), List(AntiqueOliveAlias),
    List(AlbertusAlias), List(AlbertusXBAlias),   List(ClarendonCndAlias), List(CoronetAlias),
    List(CourierAlias),  List(GaramondAlias),     List(LtrGothicAlias),  List(MarigoldAlias),
    List(CGOmegaAlias),  List(ArialAlias),        List(SymbolAlias),     List(TimesNewAlias),
    List(WingDingsAlias),
};

const FamilyAliases* FindFamilyAliases(const char* family) {
    if (family == nullptr) return nullptr;
    for (const FamilyAliases& list : FamilyAliasLists)
        if (std::strcmp(list.names[0], family) == 0) return &list;
    return nullptr;
}
