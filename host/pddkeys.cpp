// The PDD keywords with the value each takes and an example line (see
// pddkeys.h), in the order of the parse's keyword table.
#include "host/pddkeys.h"

#include <cstring>

namespace host {

// Pairs PDD keywords with a description of the value and a sample line, and finds a row by its
// keyword. The rows are constant text, and the lookup returns a pointer to one of them or null. A
// keyword ending in a colon takes its value straight after it, as in "Collate:". One without a
// colon is followed by a name or option first, as in "PageSize", whose sample is *PageSize A4/A4:
// "26". The leading asterisk belongs to the samples and not to the keywords. A comma dropped
// between two strings would silently join them and shift the row's remaining fields.
const PddKeywordForm kPddKeywordForms[] = {
    {"ADSRenderer:", "a word: the object renderer's name", "*ADSRenderer: VNORENDER"},
    {"ApplyButtonInApps:", "True or False", "*ApplyButtonInApps: True"},
    {"ApplyButtonInPrinters:", "True or False", "*ApplyButtonInPrinters: True"},
    {"Collate:", "True or False: the printer collates copies", "*Collate: True"},
    {"ColorDevice:", "True or False: a colour printer", "*ColorDevice: True"},
    {"ColorMap", "NAME[/TEXT]: \"VALUE\"", "*ColorMap Vivid/Vivid Colour: \"1\""},
    {"ColorSpace", "NAME[/TEXT]: \"VALUE\"", "*ColorSpace sRGB/sRGB: \"0\""},
    {"CustomDriverDither", "NAME[/TEXT]: COLUMNS ROWS, then the thresholds (0 to 255) on the lines that follow",
     "*CustomDriverDither Cluster4/Cluster 4 x 4: 4 4"},
    {"CustomPageAlias:", "the name of a paper", "*CustomPageAlias: UserSize"},
    {"CustomPageMargins:", "\"LEFT TOP RIGHT BOTTOM\" in points, after a CustomPageSize line",
     "*CustomPageMargins: \"12 12 12 12\""},
    {"CustomPageSize", "NAME[/TEXT]: \"MINWIDTH MINLENGTH MAXWIDTH MAXLENGTH\" in points",
     "*CustomPageSize Custom/Custom Size: \"216 360 612 1296\""},
    {"DefaultColorMap:", "the name of a ColorMap", "*DefaultColorMap: Vivid"},
    {"DefaultColorSpace:", "the name of a ColorSpace", "*DefaultColorSpace: sRGB"},
    {"DefaultCustomPageSize:", "\"WIDTH LENGTH\" in points, after a CustomPageSize line",
     "*DefaultCustomPageSize: \"612 792\""},
    {"DefaultDithering:", "Printer or Driver", "*DefaultDithering: Driver"},
    {"DefaultDownloadMethod:", "Outline or Bitmap", "*DefaultDownloadMethod: Outline"},
    {"DefaultDriverDither:", "the name of a DriverDither or CustomDriverDither", "*DefaultDriverDither: VNO_Fine"},
    {"DefaultFontMapping:", "AutoMatchROM, ForceHost, ForceROM, UserSub, Suppress or AutoMatchHost",
     "*DefaultFontMapping: AutoMatchROM"},
    {"DefaultFontPitch:", "a number: characters per inch", "*DefaultFontPitch: 10"},
    {"DefaultInputSlot:", "the name of an InputSlot", "*DefaultInputSlot: Upper"},
    {"DefaultMediaType:", "the name of a MediaType", "*DefaultMediaType: Plain"},
    {"DefaultOutputBin:", "the name of an OutputBin", "*DefaultOutputBin: Top"},
    {"DefaultPageSize:", "the name of a paper that a PaperDimension line sizes", "*DefaultPageSize: Letter"},
    {"DefaultPrinterDither:", "the name of a PrinterDither", "*DefaultPrinterDither: Photo"},
    {"DefaultResolution:", "the name of a Resolution", "*DefaultResolution: 600dpi"},
    {"Dithering:", "Printer, Driver or Both: who halftones", "*Dithering: Both"},
    {"DownloadMethod:", "Outline or Bitmap (one line each)", "*DownloadMethod: Outline"},
    {"DriverDither:", "a built-in screen: VNO_Fine, LJ_HighContrast, MS_None, MS_Coarse, MS_Fine, MS_LineArt, "
                      "PS_Cluster or VNO_Gray64",
     "*DriverDither: VNO_Fine"},
    {"DuplexDevice:", "True or False: the printer has a duplex unit", "*DuplexDevice: True"},
    {"EnableTextClipping:", "True or False", "*EnableTextClipping: True"},
    {"Environment", "NAME: \"VALUE\"", "*Environment PJLJobName: \"VNCL9000\""},
    {"FileVersion:", "\"VERSION\" (one blank after the colon)", "*FileVersion: \"1.00\""},
    {"FillTraps:", "Driver or Printer", "*FillTraps: Driver"},
    {"FontMapping:", "AutoMatchROM, ForceHost, ForceROM, UserSub, Suppress or AutoMatchHost (one line each)",
     "*FontMapping: AutoMatchROM"},
    {"GrayscaleMap:", "the name of the ColorMap that prints in grays", "*GrayscaleMap: Gray"},
    {"HideROMFonts:", "True or False", "*HideROMFonts: False"},
    {"ImageableArea", "NAME[.port|.land]: \"LEFT BOTTOM RIGHT TOP\" in points, inside the paper",
     "*ImageableArea A4: \"12 12 583 830\""},
    {"Include:", "\"FILE\": a file beside this one, read in place of the line", "*Include: \"VNCL9000.INC\""},
    {"InputSlot", "NAME[/TEXT]: PCL-SOURCE-NUMBER", "*InputSlot Upper/Tray 1: 1"},
    {"InsertSheetCode", "PAGE-TYPE: \"CODE\" (a page type such as BlankFrontCover)",
     "*InsertSheetCode BlankFrontCover: \"31\""},
    {"InsertSheetKey:", "\"PJL-KEY\"", "*InsertSheetKey: \"@PJL SET INSERTION\""},
    {"LandscapeOrientation:", "Plus90, Minus90 or Any", "*LandscapeOrientation: Plus90"},
    {"LanguageLevel:", "the level of the PrinterLanguage (after it), as 5c", "*LanguageLevel: 5c"},
    {"LanguageVersion:", "\"LANGUAGE\" (English, German, French, ...)", "*LanguageVersion: \"English\""},
    {"LockPaperBindmrgns:", "True or False", "*LockPaperBindmrgns: False"},
    {"LockPaperBooklet:", "True or False", "*LockPaperBooklet: True"},
    {"LockPaperFittosize:", "True or False", "*LockPaperFittosize: True"},
    {"LockPaperNUP:", "True or False", "*LockPaperNUP: True"},
    {"LockPaperZoom:", "True or False", "*LockPaperZoom: True"},
    {"MediaType", "NAME[/TEXT]: WORD \"PCL-MEDIA-VALUE\"", "*MediaType Plain/Plain Paper: Media \"0\""},
    {"Orientation", "Portrait|Landscape[/TEXT]: \"PJL-LINE\\n\"",
     "*Orientation Portrait/Portrait: \"@PJL SET ORIENTATION = PORTRAIT\\n\""},
    {"OutputBin", "NAME[/TEXT]: BIN-NUMBER", "*OutputBin Top/Face-Down Bin: 1"},
    {"PagePixels", "PAPER[.port|.land]: RESOLUTION XPIXELS YPIXELS", "*PagePixels Letter: 600dpi 4800 6240"},
    {"PageSize", "NAME[/TEXT]: \"PCL-PAGE-SIZE-NUMBER\"", "*PageSize A4/A4: \"26\""},
    {"PageStackOrder", "BIN: Normal or Reverse", "*PageStackOrder Rear: Reverse"},
    {"PaperDimension", "NAME: \"WIDTH LENGTH\" in points, both above 0", "*PaperDimension A4: \"595 842\""},
    {"PaperFeed", "NAME: LongEdge or ShortEdge", "*PaperFeed A4: LongEdge"},
    {"PlugIn:", "the plug-in's file name (a word)", "*PlugIn: Varnospool.DLL"},
    {"PrinterDither", "NAME[/TEXT]: \"VALUE\"", "*PrinterDither Photo/Photo Screen: \"1\""},
    {"PrinterLanguage:", "pcl5, pcl6, pclxl, gdi or ps", "*PrinterLanguage: pcl5"},
    {"Product:", "\"MODEL NAME\": the printer's name unless install is given another",
     "*Product: \"Varno ColorLaser 9000\""},
    {"RasterRotation:", "Driver or Printer", "*RasterRotation: Printer"},
    {"Resolution", "NAME[/TEXT]: \"VALUE\"; NAME holds the dots per inch (600dpi, 600x1200dpi)",
     "*Resolution 600dpi/600 dpi: \"600\""},
    {"RestrictClientSettings:", "True or False", "*RestrictClientSettings: False"},
    {"ScalingDevice:", "Driver or Printer", "*ScalingDevice: Driver"},
    {"StapleDevice:", "True or False: the printer staples", "*StapleDevice: True"},
    {"StapleDirection", "BIN: FromTop or FromBottom", "*StapleDirection Stapler: FromBottom"},
    {"StrokeTraps:", "Driver or Printer", "*StrokeTraps: Driver"},
    {"Throughput:", "a number: pages per minute", "*Throughput: 30"},
    {"TranslationDevice:", "Driver or Printer", "*TranslationDevice: Driver"},
};
// The division of the table's size by one row's size follows the table by itself, so a row added
// or removed needs no edit here. It must stay below the table in this file, where the initializer
// has fixed the array's length; sizeof cannot be applied to an array declared without its bound.
// Code that walks the rows by index needs this count, because the table ends with a real row and
// has no null row to stop at.
const size_t kPddKeywordFormCount = sizeof kPddKeywordForms / sizeof kPddKeywordForms[0];

// Finds the row whose keyword equals the given text, and returns a pointer into the constant
// table. The caller must not free it, and it stays valid for as long as the program runs. The text
// must be a terminated string and not null, since strcmp reads it at once. It has to be spelled as
// in the table, with the colon where the row has one and without the asterisk: "Collate:" finds
// its row, while "Collate", "collate:" and "*Collate:" find none.
const PddKeywordForm* FindPddKeywordForm(const char* keyword) {
    // The scan compares whole strings from the top, so the lookup does not depend on the rows'
    // order, and "PageSize" cannot stop at "DefaultPageSize:" or "CustomPageSize", which come
    // earlier. The first match wins, so a second row with the same keyword would never be
    // returned. The loop variable has to be a reference: with a copy, the address returned would
    // point to a local that is gone once the function ends.
    for (const PddKeywordForm& f : kPddKeywordForms)
        if (std::strcmp(f.keyword, keyword) == 0) return &f;
    // Null means that no row has exactly this spelling, which is also the result for an empty
    // string, as no keyword here is empty. A caller has to test for it before reading a field.
    return nullptr;
}

}  // namespace host
