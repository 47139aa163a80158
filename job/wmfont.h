// The watermark font: the watermark's TrueType face, found through the
// system's font registry, read from its file and downloaded once per job as
// a PCL TrueType soft font (header format 15, or 16 when large) under font
// ID 32766 with exactly the glyphs of the watermark text, and deleted at the
// end of the document.
#pragma once

#include <vector>

#include "graphics/ttf/ttfile.h"
#include "job/watermark.h"
#include "vnplat/fonts.h"
#include "vnplat/types.h"

struct _UMPDDATA;

namespace vn::job {

constexpr LONG WM_FONT_ID = 32766;
constexpr int WM_PATH_CHARS = 128;  // the font file path buffer

// What the face enumeration found for the watermark's weight and italic
// byte.
struct FaceLookup {
    LONG weight;
    BYTE italic;
    BYTE found;
    BYTE charSet;
    WCHAR fullName[64];
    WCHAR styleName[32];
    DWORD collectionOffset;  // of the font inside a collection file, 0 alone
};

// Fixed sizes of the table copies the header is built from.
constexpr DWORD WM_HEAD_SIZE = 54;
constexpr DWORD WM_HHEA_SIZE = 36;
constexpr DWORD WM_MAXP_SIZE = 32;
constexpr DWORD WM_OS2_SIZE = 86;

// The font being downloaded: the file's bytes, its directory, the entries of
// the tables the download uses and the copies of the fixed-size tables.
struct WatermarkFont : vn::ttf::DownloadTables {
    std::vector<BYTE> bytes;
    vn::ttf::FontFile file;
    bool haveHead = false, haveHhea = false, haveMaxp = false, haveOs2 = false;
    BYTE headCopy[WM_HEAD_SIZE] = {};
    BYTE hheaCopy[WM_HHEA_SIZE] = {};
    BYTE maxpCopy[WM_MAXP_SIZE] = {};
    BYTE os2Copy[WM_OS2_SIZE] = {};
};

// Downloads the watermark font by the job devmode's PDL word: the PCL 5
// languages download; PCL XL gives 0, PostScript 1 with nothing done,
// others 0. Non-zero when the font counts as in place.
// The printer language family of a job's PDL word (object-stream bit aside).
enum class Language { Pcl5, PclXl, PostScript, Other };
Language LanguageOf(const _UMPDDATA* job);

DWORD DownloadWaterMarkFont(_UMPDDATA* job);
// Fetches the watermark (0 without one), scales its size for N-up, and
// sends the header and glyphs. A missing font file or unreadable tables
// send nothing and still give 1: the drawing selects the font ID anyway.
DWORD PCL5_DownloadWaterMarkFont(_UMPDDATA* job);
DWORD PCLXL_DownloadWaterMarkFont(_UMPDDATA* job);
// Deletes the font ("\x1b*c32766D\x1b*c2F") on the PCL 5 languages, with the
// watermark-footer sort section around it while the job is recorded.
void DeleteWaterMarkFont(_UMPDDATA* job);
DWORD PCL5_DeleteWaterMarkFont(_UMPDDATA* job);

// The font file of the watermark's face into path (WM_PATH_CHARS
// characters): "Marlett" directly, else through the face enumeration and
// the Fonts registry key (the value named after the face, then every file
// whose name table holds it, then Arial, which becomes the face). 1 when a
// file was found.
LONG PCLGetWmarkNameFromRegistry(_UMPDDATA* job, LPWSTR path, WatermarkInfo* wm, FaceLookup* lookup);
// 1 for ".ttf", 2 for ".ttc" (any case), else 0.
int TTF_Extension(LPCWSTR path);
// A file name without a separator is placed in the Windows fonts folder; a
// name with one is kept. FALSE when the result does not fit WM_PATH_CHARS.
BOOL TTF_CreateLongName(LPCWSTR name, LPWSTR path);
// Makes the path and opens the file for reading; 0 when it cannot.
HANDLE TTF_Open(LPCWSTR name, LPWSTR path);
// Whether the open file (a font or a collection) holds the face as a full
// name; the offset of the matching font through `offset`.
BOOL TTF_CheckFaceName(HANDLE file, LPCWSTR face, DWORD* offset);
// Whether the font at `offset` of the file's bytes has the face as a full
// name.
BOOL TTF_ExtractName(const std::vector<BYTE>& file, DWORD offset, LPCWSTR face);
// The face enumeration's callback: stops at the first style of the lookup's
// weight and italic byte and records its names and character set.
int lpfnWMFontFaceEnumerator(const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics, DWORD type, LPARAM data);

// Reads the font at the collection offset: its file, directory and the
// entries of the tables used. FALSE for a file that cannot be read or whose
// directory does not fit it.
BOOL InitializeWaterMarkFont(WatermarkFont* font, LPCWSTR path, DWORD offset);
// The same over a file's bytes, which the font keeps.
BOOL InitializeWaterMarkFont(WatermarkFont* font, std::vector<BYTE> bytes, DWORD offset);
void CloseWaterMarkFont(WatermarkFont* font, vn::ttf::GlyphMap* map);
// The copies of the fixed-size tables, made on first need. FALSE without
// the table; a required table shorter than its copy is unreadable.
BOOL WM_ReadHeadTable(WatermarkFont* font);
BOOL WM_ReadHheaTable(WatermarkFont* font);
BOOL WM_ReadMaxpTable(WatermarkFont* font);
BOOL WM_ReadOS2Table(WatermarkFont* font);
// The first platform-3 map of the symbol or Unicode encoding in format 4.
BOOL WM_BuildGlyphMap(WatermarkFont* font, vn::ttf::GlyphMap* map);
// The glyph of one ANSI character (up to 2 bytes); 0 when not mapped.
WORD WM_CharToGlyphIndex(const vn::ttf::GlyphMap* map, const BYTE* bytes, int count);

// The header as sent: descriptor, "PA", "GT" and null segments and the
// checksum. Empty when a required table is missing or unreadable.
std::vector<BYTE> BuildWaterMarkHeader(const WatermarkInfo* wm, WatermarkFont* font, const vn::ttf::GlyphMap* map);
// Sends the header under the font ID; FALSE, with nothing written, when it
// cannot be built.
BOOL SelectWaterMarkFont(_UMPDDATA* job, const WatermarkInfo* wm, WatermarkFont* font, vn::ttf::GlyphMap* map);
// Sends the glyphs of the watermark text, each code once, with the
// components of composite glyphs under code 0xFFFF. 1 when the text was
// walked; 0 when a required table is missing or a component cannot be sent.
LONG DownloadWaterMarkChars(_UMPDDATA* job, const WatermarkInfo* wm, WatermarkFont* font,
                            const vn::ttf::GlyphMap* map);
// How one glyph went: sent, without data (nothing sent), or not sendable
// (outside the font, longer than the descriptor's size field holds, or the
// write failed).
enum class GlyphSend { Sent, Empty, Failed };
// Sends one glyph; its data in the font's bytes through data and length.
GlyphSend GetWaterMarkGlyph(_UMPDDATA* job, const WatermarkFont* font, DWORD code, WORD glyph, const BYTE** data,
                            DWORD* length);

}  // namespace vn::job
