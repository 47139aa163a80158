// The print-dialog options of varno print (see printsetup.h): the values a
// print dialog offers come from the printer interface library's device
// capabilities (papers, input bins, resolutions, copies, collation, colour)
// and from the PDD (media types, the custom paper's limits), the same lists
// that varno caps shows.
#include "host/printsetup.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/pddread.h"
#include "host/commands.h"
#include "host/printerpdd.h"
#include "records/devmode.h"
#include "records/oemplugin.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace host {

// Settings go through two stages. ReadPrintSetup checks only how the options are written and fills
// a PrintSetup; ApplyPrintSetup looks the values up in what the printer offers, writes them into
// the devmode and has the driver merge the result. Between the two, an empty string, a zero or a
// negative tray means that the option was not given. CheckInputBins runs the tray lookup on its
// own for bins named elsewhere. Each stage stops at its first failure, returning false with one
// line in `error`.
const char* const kSetupValueOptions[7] = {"--paper", "--paper-size", "--orientation", "--copies",
                                           "--tray",  "--resolution", "--media"};
const char* const kSetupFlagOptions[2] = {"--collate", "--mono"};

const char kSetupHelp[] =
    "print settings (as an application's print dialog sets them; varno caps\n"
    "lists what the printer offers):\n"
    "  --paper NAME       a paper by its name or id (A4, \"US Legal\", 9)\n"
    "  --paper-size WxL   the custom paper, W millimetres wide and L long\n"
    "                     (\"--paper-size 150x250\"); needs a printer with one\n"
    "  --orientation portrait|landscape\n"
    "                     the page turned for landscape; the document's points\n"
    "                     stay those of the page as it is read\n"
    "  --copies N         N copies of the document, each page N times over\n"
    "  --collate          the copies collated: the whole document N times\n"
    "  --tray N           input bin N (0 the first that varno caps lists)\n"
    "  --resolution XxY   one of the printer's resolutions, in dots per inch (also\n"
    "                     as varno caps prints it: \"600 x 600\")\n"
    "  --media NAME       one of the printer's media types\n"
    "  --mono             print in grays on a colour printer\n"
    "  example: varno print --printer NAME --output out.pcl --paper A4\n"
    "           --orientation landscape --copies 2 --tray 1\n";

namespace {

// Device capability indexes, and the widths of the name slots.
constexpr DWORD kDcPapers = 2, kDcBins = 6, kDcBinNames = 12, kDcResolutions = 13, kDcPaperNames = 16,
                kDcCopies = 18, kDcCollate = 22;
// The capability call's -1 seen as a DWORD. It has to be tested before an answer is used as a
// count or a limit, since it would otherwise pass for a huge number.
constexpr DWORD kUnsupported = 0xFFFFFFFFu;
constexpr size_t kPaperNameChars = 64, kBinNameChars = 24;
// The custom paper's id.
constexpr WORD kCustomPaperId = 256;

// Leaving the option out is no error: callers take a null `*out` as not given. Only an option
// standing without its value gives false.
bool Value(int argc, char** argv, const char* name, const char** out, std::string* error) {
    bool missing = false;
    *out = Option(argc, argv, 2, name, &missing);
    if (missing) *error = std::string(name) + " needs a value";
    return !missing;
}

// A whole decimal number from 1 to `high`.
bool ParseWhole(const std::string& text, long high, long* out) {
    // Nine digits at most keep the sum below 1,000,000,000, so it cannot overflow a 32-bit long
    // before the range check below.
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // Zero is refused here, so a caller for which 0 is valid must handle it first. `*out` is
    // written only on success.
    if (v < 1 || v > high) return false;
    *out = v;
    return true;
}

// Millimetres with at most one decimal, as 0.1 mm (1 to 3276.7 mm, what a
// devmode's paper field holds).
bool ParseTenths(const std::string& text, int* out) {
    const size_t dot = text.find('.');
    long whole = 0, tenth = 0;
    // Without a point `dot` is npos, and substr then takes the whole text.
    const std::string head = text.substr(0, dot);
    // The whole part must be at least 1, so "0.5" and ".5" are both refused. The 9999 is only a
    // coarse bound; the exact one follows below.
    if (!ParseWhole(head, 9999, &whole)) return false;
    if (dot != std::string::npos) {
        const std::string tail = text.substr(dot + 1);
        // Exactly one digit may follow the point: "150." and "150.25" are refused rather than
        // rounded.
        if (tail.size() != 1 || tail[0] < '0' || tail[0] > '9') return false;
        tenth = tail[0] - '0';
    }
    // "210.5" gives 210 * 10 + 5 = 2105. "3276.8" would give 32768, one more than the devmode's
    // SHORT can hold.
    if (whole * 10 + tenth > 32767) return false;
    *out = static_cast<int>(whole * 10 + tenth);
    return true;
}

// "AxB" as two values of `parse`.
template <class T, class Parse>
bool ParsePair(const char* text, T* a, T* b, Parse parse) {
    const std::string s = text;
    const size_t x = s.find('x');
    // The split is at the first 'x'; a second one lands in the right half, where the number
    // parsers refuse it. `a` may already be written when `b` fails, so the values count only when
    // this returns true.
    return x != std::string::npos && parse(s.substr(0, x), a) && parse(s.substr(x + 1), b);
}

std::string Join(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s.empty() ? "none" : s;
}

// The printer's capabilities, asked as an application's DeviceCapabilities.
struct Offers {
    // Borrowed: the library must stay loaded as long as this object is used, which the callers
    // ensure by declaring it first in the same function.
    FaceLibrary* face;
    HANDLE printer;
    std::u16string name;

    DWORD Ask(DWORD index, void* out) { return face->deviceCaps(printer, name.data(), index, out, nullptr); }
    template <class T>
    std::vector<T> List(DWORD index, size_t per) {
        // Asked twice: with no buffer for the number of entries, then with one to fill. `per` is
        // the number of T in an entry: 1 for ids, 2 for a resolution's x and y, 64 for a paper
        // name's characters.
        const DWORD n = Ask(index, nullptr);
        // An unsupported capability becomes an empty list, which the error lines show as "none".
        // The upper bound keeps a wild count from driving the allocation.
        if (n == kUnsupported || n == 0 || n > 0xFFFF) return {};
        std::vector<T> out(static_cast<size_t>(n) * per);
        Ask(index, out.data());
        return out;
    }
};

// The custom paper's limits from the PDD, 1/720 inch; `have` false without
// one.
struct CustomLimits {
    // Stays false when the PDD cannot be read, too; the size is then not checked against limits
    // here and goes to the driver as given.
    bool have = false;
    LONG minW = 0, minL = 0, maxW = 0, maxL = 0;
};

// The text is taken by its length, not up to a terminator.
std::string Text(const PDDText& t) { return std::string(t.text, t.len); }

// 1/720 inch to tenths of a millimetre, an inch being 254 tenths: 5000 * 254 / 720 = 1763, shown
// as "176.3". The remainder is dropped, not rounded.
std::string Mm(LONG v720) {
    const long tenths = static_cast<long>(v720) * 254 / 720;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The id of input bin `tray` (its place in the list varno caps shows);
// false with the line naming the bins the printer offers when it has no
// such bin. `what` names the option as the user gave it.
bool InputBinId(Offers& offers, const std::string& what, int tray, const std::string& on, WORD* id,
                std::string* error) {
    const std::vector<WORD> ids = offers.List<WORD>(kDcBins, 1);
    // `tray` is a place in the list, not the driver's id: with ids 15, 4, 1 tray 1 gives 4. A
    // negative number counts as no such bin.
    if (tray >= 0 && static_cast<size_t>(tray) < ids.size()) {
        *id = ids[static_cast<size_t>(tray)];
        return true;
    }
    // The names serve only the error line, so they are asked for only once the lookup has failed.
    // They run parallel to the ids, entry i naming id i.
    const std::vector<WCHAR> names = offers.List<WCHAR>(kDcBinNames, kBinNameChars);
    std::vector<std::string> offered;
    for (size_t i = 0; i < ids.size(); ++i) offered.push_back(std::to_string(i) + " " + Slot(names, i, kBinNameChars));
    *error = what + ": no such input bin" + on + "; it offers " + Join(offered);
    return false;
}

}  // namespace

// Keeps the PDD's order, on which ApplyPrintSetup relies to number the types. The list is empty
// when the PDD cannot be read.
std::vector<MediaType> PrinterMediaTypes(HANDLE printer) {
    std::vector<MediaType> media;
    WithPdd(printer, [&](const PDDContext& ctx) {
        // Both texts are copied into strings here because WithPdd releases the parsed PDD before
        // it returns.
        for (const PDDOption* e = ctx.media.first; e != nullptr; e = e->next)
            media.push_back({Text(e->name), Text(e->trans)});
    });
    return media;
}

// Needs no printer. Only the fields of options that were given are written, so the caller's
// defaults stand for the others; after a false return `s` may be partly filled.
bool ReadPrintSetup(int argc, char** argv, PrintSetup* s, std::string* error) {
    const char *paper, *size, *orientation, *copies, *tray, *resolution, *media;
    // All the values are fetched before one is parsed, so a missing value is reported ahead of a
    // malformed one.
    if (!Value(argc, argv, "--paper", &paper, error) || !Value(argc, argv, "--paper-size", &size, error) ||
        !Value(argc, argv, "--orientation", &orientation, error) || !Value(argc, argv, "--copies", &copies, error) ||
        !Value(argc, argv, "--tray", &tray, error) || !Value(argc, argv, "--resolution", &resolution, error) ||
        !Value(argc, argv, "--media", &media, error))
        return false;
    // An empty name would leave the default in place without a word.
    if (paper != nullptr && !*paper) {
        *error = "--paper takes a paper's name or id as varno caps lists them, not ''";
        return false;
    }
    if (media != nullptr && !*media) {
        *error = "--media takes a media type's name as varno caps lists them, not ''";
        return false;
    }
    if (paper != nullptr) s->paper = paper;
    // "150x250" is stored as 1500 and 2500, in tenths of a millimetre as the devmode wants them.
    if (size != nullptr && !ParsePair(size, &s->customWidth, &s->customLength, ParseTenths)) {
        *error = "--paper-size takes WIDTHxLENGTH in millimetres (as 150x250), not '" + host::Shown(size) + "'";
        return false;
    }
    // 1 and 2 are the devmode's own values for portrait and landscape, so ApplyPrintSetup copies
    // them unchanged; 0 stays free for "not given".
    if (orientation != nullptr &&
        !host::ParseTwoWords("--orientation", orientation, "portrait", 1, "landscape", 2, &s->orientation, error))
        return false;
    long v = 0;
    if (copies != nullptr) {
        // 32767 is the most that dmCopies, a SHORT, can hold. What the printer itself allows is
        // checked later, in ApplyPrintSetup.
        if (!ParseWhole(copies, 32767, &v)) {
            *error = "--copies takes a number of copies from 1, not '" + host::Shown(copies) + "'";
            return false;
        }
        s->copies = static_cast<int>(v);
    }
    if (tray != nullptr) {
        // ParseWhole starts at 1, so the first bin needs its own branch. Only a plain "0" takes
        // it; "00" is refused.
        if (std::strcmp(tray, "0") == 0) v = 0;
        else if (!ParseWhole(tray, 0xFFFF, &v)) {
            *error = "--tray takes an input bin number (0 the first), not '" + host::Shown(tray) + "'";
            return false;
        }
        s->tray = static_cast<int>(v);
    }
    if (resolution != nullptr) {
        auto dpi = [](const std::string& t, int* out) {
            long d = 0;
            if (!ParseWhole(t, 32767, &d)) return false;
            *out = static_cast<int>(d);
            return true;
        };
        // As varno caps prints it ("600 x 600") or as one word ("600x600").
        std::string pair;
        // Drops each space and turns 'X' into 'x', so that "600 X 600" becomes "600x600" and
        // ParsePair needs to know one separator only.
        for (const char* c = resolution; *c; ++c)
            if (*c != ' ') pair += *c == 'X' ? 'x' : *c;
        if (!ParsePair(pair.c_str(), &s->xdpi, &s->ydpi, dpi)) {
            *error = "--resolution takes XxY in dots per inch (as 600x600), not '" + host::Shown(resolution) + "'";
            return false;
        }
    }
    if (media != nullptr) s->media = media;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--collate") == 0) s->collate = true;
        if (std::strcmp(argv[i], "--mono") == 0) s->mono = true;
    }
    return true;
}

// Runs the same lookup as --tray for each use and stops at the first bin the printer lacks, naming
// it by `use.what`.
bool CheckInputBins(HANDLE printer, const std::string& printerName, const std::vector<InputBinUse>& uses,
                    std::string* error) {
    // Returns before the interface library is loaded, so having no bins to check cannot fail.
    if (uses.empty()) return true;
    FaceLibrary face;
    if (!face.Load(InterfacePath(printer), error)) return false;
    Offers offers{&face, printer, vn::FromUtf8(printerName)};
    const std::string on = " on '" + host::Shown(printerName) + "'";
    // Filled by each lookup and then dropped: only whether the bin exists matters here.
    WORD id = 0;
    for (const InputBinUse& use : uses)
        if (!InputBinId(offers, use.what, use.tray, on, &id, error)) return false;
    return true;
}

// `devmode` must come in holding at least a whole DRIVERDEVMODE. On success it is replaced by the
// driver's merged one; on failure it may already carry some of the settings, so it should not be
// printed with.
bool ApplyPrintSetup(const PrintSetup& setup, HANDLE printer, const std::string& printerName,
                     std::vector<BYTE>* devmode, std::string* error) {
    // Without settings the devmode stays as it is and the driver is not asked.
    if (!setup.Any()) return true;
    FaceLibrary face;
    if (!face.Load(InterfacePath(printer), error)) return false;
    Offers offers{&face, printer, vn::FromUtf8(printerName)};
    // Points into the vector's own bytes, so the vector must not be resized or replaced while `dm`
    // or `pub` is in use.
    auto* dm = reinterpret_cast<DRIVERDEVMODE*>(devmode->data());
    DEVMODEW& pub = dm->dm;
    const std::string on = " on '" + host::Shown(printerName) + "'";

    // --paper-size alone also comes here: it has to find the custom paper in the printer's list.
    if (!setup.paper.empty() || setup.customWidth > 0) {
        const std::vector<WORD> ids = offers.List<WORD>(kDcPapers, 1);
        const std::vector<WCHAR> names = offers.List<WCHAR>(kDcPaperNames, kPaperNameChars);
        long wanted = -1;
        std::vector<std::string> offered;
        for (size_t i = 0; i < ids.size(); ++i) {
            const std::string name = Slot(names, i, kPaperNameChars);
            offered.push_back(name + " (" + std::to_string(ids[i]) + ")");
            // The first match wins, by name regardless of case or by the id written out: "9" takes
            // the paper with id 9. The loop still runs to the end so that `offered` is complete
            // for the error line.
            if (wanted < 0 && (strcasecmp(name.c_str(), setup.paper.c_str()) == 0 ||
                               std::to_string(ids[i]) == setup.paper ||
                               (setup.paper.empty() && ids[i] == kCustomPaperId)))
                wanted = static_cast<long>(i);
        }
        if (wanted < 0) {
            *error = (setup.paper.empty() ? std::string("--paper-size: no custom paper")
                                          : "--paper '" + host::Shown(setup.paper) + "': no such paper") +
                     on + "; it offers " + Join(offered);
            return false;
        }
        const WORD id = ids[static_cast<size_t>(wanted)];
        // --paper together with --paper-size passes only when the paper named is the custom one.
        if (setup.customWidth > 0 && id != kCustomPaperId) {
            *error = "--paper-size sets the custom paper, not " + Slot(names, static_cast<size_t>(wanted), kPaperNameChars);
            return false;
        }
        pub.dmPaperSize = static_cast<SHORT>(id);
        // A devmode member counts only when its dmFields bit is set, so each value written here
        // goes with its bit; without it the driver would keep the printer's default.
        pub.dmFields |= DM_PAPERSIZE;
        // The form name follows the paper, as a dialog shows it.
        const std::u16string form = vn::FromUtf8(Slot(names, static_cast<size_t>(wanted), kPaperNameChars));
        // Cleared first so that nothing of a longer old name remains. The copy stops one short of
        // CCHFORMNAME, which leaves a terminating zero.
        std::memset(pub.dmFormName, 0, sizeof pub.dmFormName);
        for (size_t i = 0; i < form.size() && i + 1 < CCHFORMNAME; ++i) pub.dmFormName[i] = form[i];
        if (setup.customWidth > 0) {
            CustomLimits limits;
            WithPdd(printer, [&](const PDDContext& ctx) {
                limits = {ctx.custPaper != nullptr, ctx.custMinW, ctx.custMinL, ctx.custMaxW, ctx.custMaxL};
            });
            // Tenths of a millimetre to the PDD's 1/720 inch, for the comparison only: 1500 * 720
            // / 254 = 4251. The largest product, 32767 * 720, still fits a LONG.
            const LONG w = static_cast<LONG>(setup.customWidth) * 720 / 254;
            const LONG l = static_cast<LONG>(setup.customLength) * 720 / 254;
            if (limits.have && (w < limits.minW || w > limits.maxW || l < limits.minL || l > limits.maxL)) {
                *error = "--paper-size: the custom paper" + on + " is " + Mm(limits.minW) + " to " +
                         Mm(limits.maxW) + " mm wide and " + Mm(limits.minL) + " to " + Mm(limits.maxL) + " mm long";
                return false;
            }
            // The devmode takes tenths of a millimetre, so the unconverted values go in.
            // ParseTenths kept them within a SHORT.
            pub.dmPaperWidth = static_cast<SHORT>(setup.customWidth);
            pub.dmPaperLength = static_cast<SHORT>(setup.customLength);
            pub.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
        }
    }
    if (setup.orientation != 0) {
        pub.dmOrientation = static_cast<SHORT>(setup.orientation);
        pub.dmFields |= DM_ORIENTATION;
    }
    if (setup.copies != 0) {
        const DWORD most = offers.Ask(kDcCopies, nullptr);
        // A printer that does not answer sets no limit here; the number then goes to the driver as
        // given.
        if (most != kUnsupported && static_cast<DWORD>(setup.copies) > most) {
            *error = "--copies " + std::to_string(setup.copies) + ": printer '" + host::Shown(printerName) +
                     "' prints 1 to " + std::to_string(most) + " copies";
            return false;
        }
        pub.dmCopies = static_cast<SHORT>(setup.copies);
        pub.dmFields |= DM_COPIES;
    }
    // A dialog sets the copies and the collation together: copies without
    // --collate are uncollated, whatever the printer's default.
    const DWORD collates = setup.collate ? offers.Ask(kDcCollate, nullptr) : 0;
    // No answer is kept apart from a plain no, so that the user is not told the printer cannot
    // collate when that is unknown.
    if (setup.collate && collates == kUnsupported) {
        *error = "--collate: cannot tell whether printer '" + host::Shown(printerName) +
                 "' collates copies: " + host::NoAnswerReason();
        return false;
    }
    if (setup.collate && collates != 1) {
        *error = "--collate: printer '" + host::Shown(printerName) + "' does not collate copies";
        return false;
    }
    if (setup.collate || setup.copies != 0) {
        pub.dmCollate = setup.collate ? 1 : 0;
        pub.dmFields |= DM_COLLATE;
    }
    if (setup.tray >= 0) {
        WORD id = 0;
        if (!InputBinId(offers, "--tray " + std::to_string(setup.tray), setup.tray, on, &id, error)) return false;
        // The devmode holds the driver's bin id, not the list number the user typed.
        pub.dmDefaultSource = static_cast<SHORT>(id);
        pub.dmFields |= DM_DEFAULTSOURCE;
    }
    if (setup.xdpi != 0) {
        const std::vector<LONG> res = offers.List<LONG>(kDcResolutions, 2);
        bool found = false;
        std::vector<std::string> offered;
        // The list is flat, x and y in turn, hence the step of 2. Both must match in the same
        // pair: 600x1200 does not stand for 1200x600.
        for (size_t i = 0; i + 1 < res.size(); i += 2) {
            offered.push_back(std::to_string(res[i]) + "x" + std::to_string(res[i + 1]));
            found = found || (res[i] == setup.xdpi && res[i + 1] == setup.ydpi);
        }
        if (!found) {
            *error = "--resolution " + std::to_string(setup.xdpi) + "x" + std::to_string(setup.ydpi) +
                     ": not a resolution" + on + "; it offers " + Join(offered);
            return false;
        }
        pub.dmPrintQuality = static_cast<SHORT>(setup.xdpi);
        pub.dmYResolution = static_cast<SHORT>(setup.ydpi);
        pub.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
    }
    if (!setup.media.empty()) {
        const std::vector<MediaType> media = PrinterMediaTypes(printer);
        long wanted = -1;
        std::vector<std::string> offered;
        for (size_t i = 0; i < media.size(); ++i) {
            offered.push_back(media[i].name);
            // Either the PDD's name or its display name will do, regardless of case. `wanted` is
            // the place in the list, which becomes the media number: the third type, place 2,
            // gives DMMEDIA_USER + 2 = 258.
            if (wanted < 0 && (strcasecmp(media[i].name.c_str(), setup.media.c_str()) == 0 ||
                               (!media[i].display.empty() &&
                                strcasecmp(media[i].display.c_str(), setup.media.c_str()) == 0)))
                wanted = static_cast<long>(i);
        }
        if (wanted < 0) {
            *error =
                "--media '" + host::Shown(setup.media) + "': no such media type" + on + "; it offers " + Join(offered);
            return false;
        }
        // A media type of the printer's own list, numbered from the first
        // driver-defined value as DeviceCapabilities would number it.
        pub.dmMediaType = DMMEDIA_USER + static_cast<DWORD>(wanted);
        pub.dmFields |= DM_MEDIATYPE;
    }
    // Like the orientation, this is not checked against the printer's capabilities first.
    if (setup.mono) {
        pub.dmColor = DMCOLOR_MONOCHROME;
        pub.dmFields |= DM_COLOR;
    }

    // The document properties without a dialog: the driver merges this
    // devmode over the printer's defaults and writes the result.
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = printer;
    // With no output buffer and no mode set, this first call only asks how many bytes the merged
    // devmode takes.
    const LONG size = face.documentSheets(nullptr, reinterpret_cast<LPARAM>(&header));
    // The cast keeps the comparison signed; against a plain sizeof a negative answer would turn
    // into a huge size and pass.
    if (size < static_cast<LONG>(sizeof(DRIVERDEVMODE))) {
        *error = "printer '" + host::Shown(printerName) + "' does not answer its document properties";
        return false;
    }
    // A buffer of its own, as the driver reads the input devmode while writing this one, and the
    // caller's is replaced only once the merge has succeeded.
    std::vector<BYTE> merged(static_cast<size_t>(size), 0);
    header.pdmIn = devmode->data();
    header.pdmOut = merged.data();
    header.cbOut = static_cast<DWORD>(size);
    // DM_MODIFY has the driver read pdmIn and DM_COPY has it write pdmOut. DM_PROMPT is left out,
    // so no dialog opens.
    header.fMode = DM_COPY | DM_MODIFY;
    if (face.documentSheets(nullptr, reinterpret_cast<LPARAM>(&header)) != 1) {
        *error = "printer '" + host::Shown(printerName) + "' refused the print settings";
        return false;
    }
    *devmode = std::move(merged);
    return true;
}

}  // namespace host
