// The print-dialog options of varno print: paper, orientation, copies,
// collation, input tray, resolution, media type and monochrome. They are
// read from the command line, checked against what the printer offers, set
// in the public fields of the printer's default devmode as an application
// sets them, and handed to the printer interface library's document
// properties, which merges and completes them as it does an application's.
#pragma once

#include <string>
#include <vector>

#include "vnplat/types.h"

namespace host {

// What the options ask for; empty or 0 leaves the printer's default.
struct PrintSetup {
    std::string paper;          // a paper name or id as varno caps lists it
    int customWidth = 0;        // --paper-size in 0.1 mm (0: not given)
    int customLength = 0;
    int orientation = 0;        // 1 portrait, 2 landscape
    int copies = 0;
    bool collate = false;
    int tray = -1;              // input bin by its place in varno caps's list
    int xdpi = 0, ydpi = 0;     // --resolution
    std::string media;          // a media type's name
    bool mono = false;

    bool Any() const {
        return !paper.empty() || customWidth > 0 || orientation != 0 || copies != 0 || collate || tray >= 0 ||
               xdpi != 0 || !media.empty() || mono;
    }
};

// The options above: those that take a value and the flags, for the
// command's option check.
extern const char* const kSetupValueOptions[7];
extern const char* const kSetupFlagOptions[2];

// The help section of the options.
extern const char kSetupHelp[];

// Reads the options from argv[2..]; false with a one-line error for a value
// of the wrong form.
bool ReadPrintSetup(int argc, char** argv, PrintSetup* setup, std::string* error);

// Checks the options against the printer's capabilities and its PDD, sets
// the public fields and their dmFields bits in `devmode` (the printer's
// default devmode) and replaces it by the devmode the driver's document
// properties make of it. False with a one-line error naming what the
// printer offers when it does not offer a value.
bool ApplyPrintSetup(const PrintSetup& setup, HANDLE printer, const std::string& printerName,
                     std::vector<BYTE>* devmode, std::string* error);

// An input bin that an option names by its place in varno caps's list (a
// cover's or an inserted sheet's TRAY); `what` names the option as given.
struct InputBinUse {
    std::string what;
    int tray;
};
// False with the same one-line error as --tray's, naming the input bins the
// printer offers, when one of the uses names a bin the printer lacks.
bool CheckInputBins(HANDLE printer, const std::string& printerName, const std::vector<InputBinUse>& uses,
                    std::string* error);

// The printer's media types as its PDD lists them: internal name and
// display name; empty when the PDD lists none or cannot be read.
struct MediaType {
    std::string name, display;
};
std::vector<MediaType> PrinterMediaTypes(HANDLE printer);

}  // namespace host
