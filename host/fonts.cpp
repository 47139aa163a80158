// varno fonts --printer NAME [--set FAMILY=DEVICE]... | [--defaults]
//
// The printer's font substitution table through the printer interface
// library's session API, as a plug-in's font dialog uses it: lists each
// installed TrueType family with the device family that prints in its
// place, or "TrueType". --set FAMILY=DEVICE chooses a device family (an
// empty DEVICE prints the family as TrueType) and stores the choices;
// --defaults restores and stores the default matches. Either then lists the
// stored result.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "host/commands.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

const char kFontsUsage[] = "usage: varno fonts --printer NAME [--set FAMILY=DEVICE]... | [--defaults] | [--devices]";
constexpr int kSlot = 32;
constexpr size_t kDriverDevmodeSize = 484;
constexpr size_t kPrinterHandleOffset = 224;

using OpenFn = DWORD (*)(void*);
using CloseFn = DWORD (*)(void*, DWORD);
using GetFn = DWORD (*)(void*, LPCWSTR, LPWSTR);
using SetFn = DWORD (*)(void*, LPCWSTR, LPCWSTR);
using ListFn = DWORD (*)(void*, WORD, LPWSTR, SHORT*, LPWSTR, SHORT*, LONG*);
using DefaultFn = DWORD (*)(void*);

struct Api {
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    GetFn get = nullptr;
    SetFn set = nullptr;
    ListFn list = nullptr;
    DefaultFn defaults = nullptr;
};

// Names are shown on one line, at most kShownChars characters (host::Shown).
constexpr size_t kShownChars = 64;
using host::Shown;

// A name as the user gives it: the escapes of a listed name ("\xNN",
// "\\") stand for their characters, so that any listed name can be named.
std::u16string Unescaped(const std::string& text) {
    std::u16string out;
    std::string run;  // UTF-8 between escapes
    for (size_t i = 0; i < text.size(); ++i) {
        const bool backslash = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\';
        const bool hex = text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
                         std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                         std::isxdigit(static_cast<unsigned char>(text[i + 3]));
        if (!backslash && !hex) {
            run += text[i];
            continue;
        }
        out += vn::FromUtf8(run);
        run.clear();
        out += backslash ? u'\\' : static_cast<char16_t>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
        i += backslash ? 1 : 3;
    }
    return out + vn::FromUtf8(run);
}

std::u16string SlotName(const WCHAR* slot) {
    int n = 0;
    while (n < kSlot && slot[n]) ++n;
    return std::u16string(slot, static_cast<size_t>(n));
}

std::string SlotText(const WCHAR* slot) { return Shown(SlotName(slot)); }

const char* Why(DWORD code) {
    switch (code) {
    case 12: return "is not a device font family of the printer";
    case 13: return "is not an installed TrueType family";
    case 16: return "could not be stored (the printer's profile or data cannot be written)";
    default: return "was refused";
    }
}

struct Session {
    Api api;
    void* dm;
    std::vector<WCHAR> hosts, devices;
    std::vector<LONG> map;
};

// Opens a session and reads the lists. An error text when it cannot.
bool Start(Session* s, std::string* error) {
    DWORD code = s->api.open(s->dm);
    if (code == 5 || code == 4) {
        *error = "the printer reports no TrueType or no device font family";
        return false;
    }
    if (code != 0) {
        *error = "the font substitution session did not open (code " + std::to_string(code) + ")";
        return false;
    }
    SHORT devices = 0, hosts = 0;
    code = s->api.list(s->dm, 3, nullptr, &devices, nullptr, &hosts, nullptr);
    if (code == 0 && hosts > 0 && devices > 0) {
        s->hosts.assign(static_cast<size_t>(hosts) * kSlot, 0);
        s->devices.assign(static_cast<size_t>(devices) * kSlot, 0);
        s->map.assign(static_cast<size_t>(hosts), -1);
        code = s->api.list(s->dm, 28, s->devices.data(), &devices, s->hosts.data(), &hosts, s->map.data());
    }
    if (code != 0) {
        s->api.close(s->dm, 1);
        *error = "the font lists could not be read (code " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

// Whether the name is one of the session's listed names (as the session
// compares them).
bool Listed(const std::vector<WCHAR>& slots, const std::u16string& name) {
    for (size_t i = 0; i + kSlot <= slots.size(); i += kSlot) {
        const std::u16string slot = SlotName(&slots[i]);
        if (slot.size() == name.size() && lstrcmpiW(slot.c_str(), name.c_str()) == 0) return true;
    }
    return false;
}

// The session's device families, for a refusal's list.
std::string DeviceFamilies(const Session& s) {
    std::string text;
    for (size_t i = 0; i + kSlot <= s.devices.size(); i += kSlot)
        text += (text.empty() ? "" : ", ") + SlotText(&s.devices[i]);
    return text.empty() ? "none" : text;
}

void List(Session& s) {
    WCHAR out[kSlot + 1];
    for (size_t i = 0; i < s.map.size(); ++i) {
        const WCHAR* name = &s.hosts[i * kSlot];
        std::u16string family(name, name + kSlot);
        family.resize(std::char_traits<char16_t>::length(family.c_str()));
        std::memset(out, 0, sizeof(out));
        const DWORD code = s.api.get(s.dm, family.c_str(), out);
        std::printf("%s = %s\n", SlotText(name).c_str(), code == 0 ? SlotText(out).c_str() : "TrueType");
    }
}

}  // namespace

int RunFonts(int argc, char** argv) {
    if (host::ShowHelp(argc, argv, kFontsUsage,
                    "\nLists each installed TrueType family with the printer's device font family that\n"
                    "prints in its place, or \"TrueType\" when the family prints as itself.\n"
                    "  --set FAMILY=DEVICE  print FAMILY with the device family DEVICE (an empty DEVICE:\n"
                    "                       as TrueType); may be given more than once\n"
                    "  --defaults           restore the default matches\n"
                    "  --devices            list the printer's device font families, the names DEVICE\n"
                    "                       takes (the Family column of varno caps: a face such as\n"
                    "                       \"Univers Medium\" is named by its family, \"Univers\")\n"
                    "Changes are stored in the printer's device profile and its printer data, where\n"
                    "documents printed with the font mapping \"UserSub\" read them.\n"))
        return 0;
    std::string error;
    if (!host::CheckOptions(argc, argv, 2, {"--printer", "--set"}, {"--defaults", "--devices"}, kFontsUsage, &error, {"--set"}))
        return host::Fail("%s", error.c_str());
    bool missing = false;
    const char* printerName = host::Option(argc, argv, 2, "--printer", &missing);
    if (!printerName) return host::FailMissing("fonts", "--printer NAME", "the installed printer whose fonts to list");
    std::vector<std::pair<std::u16string, std::u16string>> sets;
    bool defaults = false, devices = false;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--defaults") defaults = true;
        if (word == "--devices") devices = true;
        if (word != "--set") continue;
        if (i + 1 >= argc) return host::Fail("--set needs FAMILY=DEVICE; %s", kFontsUsage);
        const std::string value = argv[++i];
        // At the last "=": a family name may hold one, a device family's
        // name does not.
        const size_t eq = value.rfind('=');
        if (eq == std::string::npos || eq == 0)
            return host::Fail("--set needs FAMILY=DEVICE, not '%s'", host::Shown(value, kShownChars).c_str());
        sets.emplace_back(Unescaped(value.substr(0, eq)), Unescaped(value.substr(eq + 1)));
    }
    if (static_cast<int>(defaults) + static_cast<int>(devices) + static_cast<int>(!sets.empty()) > 1)
        return host::Fail("--set, --defaults and --devices exclude each other; %s", kFontsUsage);

    const std::u16string wideName = vn::FromUtf8(printerName);
    HANDLE printer = 0;
    if (!host::OpenNamedPrinter(printerName, &printer)) return 1;
    std::vector<BYTE> devmode = vn::PrinterDevmode(printer, 2);
    const std::string facePath = host::InterfacePath(printer);
    struct Closer {
        HANDLE h;
        ~Closer() { ClosePrinter(h); }
    } closer{printer};
    if (devmode.size() < kDriverDevmodeSize) {
        if (const int rc = host::FailIfStoreUnreachable("printer '" + host::Shown(printerName) + "' cannot be read"))
            return rc;
        return host::Fail("printer '%s' has no driver devmode", host::Shown(printerName).c_str());
    }
    // The devmode carries the printer handle the stores go through, as the
    // property sheets' devmode does.
    const DWORD handle = static_cast<DWORD>(printer);
    std::memcpy(devmode.data() + kPrinterHandleOffset, &handle, sizeof(handle));

    host::FaceLibrary face;
    if (!face.Load(facePath, &error)) return host::Fail("%s", error.c_str());
    Session s;
    s.dm = devmode.data();
    const HMODULE m = face.Module();
    s.api.open = reinterpret_cast<OpenFn>(GetProcAddress(m, "DDIOpenFontSubstitutions"));
    s.api.close = reinterpret_cast<CloseFn>(GetProcAddress(m, "DDICloseFontSubstitutions"));
    s.api.get = reinterpret_cast<GetFn>(GetProcAddress(m, "DDIGetSubstitutionFont"));
    s.api.set = reinterpret_cast<SetFn>(GetProcAddress(m, "DDISetSubstitutionFont"));
    s.api.list = reinterpret_cast<ListFn>(GetProcAddress(m, "DDIGetSubstitutionFontList"));
    s.api.defaults = reinterpret_cast<DefaultFn>(GetProcAddress(m, "DDISetDefaultFontSubstitution"));
    if (!s.api.open || !s.api.close || !s.api.get || !s.api.set || !s.api.list || !s.api.defaults)
        return host::Fail("%s lacks the font substitution entry points", facePath.c_str());

    // The changes of a --set are one store commit with whatever the session
    // stores on its own (the default table of a printer that has none): a
    // refused change stores nothing at all.
    const bool changing = !defaults && !devices && !sets.empty();
    if (changing) VnBeginStoreCommit();
    if (!Start(&s, &error)) {
        if (changing) VnEndStoreCommit(FALSE);
        return host::Fail("%s", error.c_str());
    }
    if (devices) {
        for (size_t i = 0; i + kSlot <= s.devices.size(); i += kSlot) std::printf("%s\n", SlotText(&s.devices[i]).c_str());
        s.api.close(s.dm, 1);
        return 0;
    }
    if (defaults) {
        const DWORD code = s.api.defaults(s.dm);  // stored at once
        s.api.close(s.dm, 1);
        if (code != 0)
            return host::Fail("the default font substitutions %s; what was stored stays", Why(code));
    } else if (!sets.empty()) {
        for (const auto& [family, device] : sets) {
            const DWORD code = s.api.set(s.dm, family.c_str(), device.empty() ? nullptr : device.c_str());
            if (code != 0) {
                s.api.close(s.dm, 1);
                VnEndStoreCommit(FALSE);
                const std::u16string& which = code == 12 ? device : family;
                // A listed name the session still refuses is one that the
                // printer's profile cannot hold as a row.
                const bool listed = Listed(code == 12 ? s.devices : s.hosts, which);
                const char* why = listed ? "cannot be stored in the printer's profile (a name that starts with '[' or "
                                           "';', holds '=' or a line break, or lies outside its code page)"
                                         : Why(code);
                // A device name the printer lacks: its families, by which
                // each face of varno caps is named.
                const std::string offered =
                    code == 12 && !listed ? "; its device font families (a face is named by its family, as "
                                            "varno caps's Family column shows) are " +
                                                DeviceFamilies(s)
                                          : std::string();
                return host::Fail("'%s' %s%s; nothing stored", Shown(which).c_str(), why, offered.c_str());
            }
        }
        const DWORD code = s.api.close(s.dm, 0);
        if (code != 0) {
            s.api.close(s.dm, 1);
            VnEndStoreCommit(FALSE);
            return host::Fail("the font substitutions %s; what was stored stays", Why(code));
        }
        if (!VnEndStoreCommit(TRUE))
            return host::Fail("the font substitutions %s; what was stored stays", Why(16));
    } else {
        List(s);
        s.api.close(s.dm, 1);
        return 0;
    }
    // What is stored now, read back through a new session.
    Session after;
    after.api = s.api;
    after.dm = s.dm;
    if (!Start(&after, &error)) return host::Fail("%s", error.c_str());
    List(after);
    after.api.close(after.dm, 1);
    return 0;
}
