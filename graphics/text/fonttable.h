// The table of the 45 resident fonts: the face and style names shown to GDI
// and the PCL typeface numbers, by font index (1 to 45, at position
// index - 1), and the family alias lists that a font's IFIMETRICS carries.
#pragma once

#include "vnplat/types.h"

constexpr ULONG RESIDENT_FONT_COUNT = 45;

extern const char* const DeviceFaceNames[RESIDENT_FONT_COUNT];
extern const char* const Styles[RESIDENT_FONT_COUNT];
extern const WORD DevTypeFace[RESIDENT_FONT_COUNT];

// One family's alias list: the family name first, then its aliases.
struct FamilyAliases {
    const char* const* names;
    size_t count;
};
constexpr size_t FAMILY_ALIAS_LISTS = 17;
extern const FamilyAliases FamilyAliasLists[FAMILY_ALIAS_LISTS];

// The list whose first name is exactly `family` (case-sensitive), or null.
const FamilyAliases* FindFamilyAliases(const char* family);
