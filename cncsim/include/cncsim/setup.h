#pragma once
// Machines described by configuration files and presets.
//
// A configuration file is an INI file (read through the suite's INI layer; a value in
// quotes keeps its blanks, as in mt = " M"; comments are whole lines starting with ";"):
//
//   [machine]
//   preset = KR64e          start from this preset; the file's keys override it
//   paths = 2               control paths, 1-15
//   options = 0x1           option bits (bit 0: library-access option)
//   access_code = ...       empty or absent: none demanded
//   folder_memory = 1       drives and folders
//   card_drive = 1          the card is drive MEMCARD of the folder memory
//   card_inserted = 1       a memory card is inserted
//   empty_card_rc = 5       entry 1 of an empty card answers 5 (else 0 and an empty entry)
//   eight_digit = 1         program numbers up to 99999999
//   strict_names = 1        "O0012" is malformed (else it means O12)
//   session_limit = 16
//   programs, characters, receive_buffer, card_bytes, card_files, magazines, pots
//                           capacities
//   clock = system          or a fixed start "YYYY-MM-DD hh:mm:ss" (+1 s per commit)
//   seed = folder           initial storage, relative to the file's folder (below)
//
//   [path1] ... [path15]    identity: type, mt, series, version, addinfo, max_axis, axes,
//                           axes_text (the axis text as sent, instead of axes), spindles
//                           (a path without a section takes path 1's)
//
//   [parameters]            number[@path][.axis] = value; protected = 3202, 3203
//                           9900 9901 983 984 9978 11304 9964 3230 3201 906 301 9990 9968
//                           are byte parameters, the others double words
//
//   [data]                  kind[@path] = lines separated by "|" (common kinds 12-15,
//                           19-21 and 25 belong to no path)
//
// The seed folder holds drive folders ("CNC_MEM/..." with sub-folders and files,
// "MEMCARD/" with card files) and data files "data_<kind>[@<path>].txt". Every name is
// checked as the CNC checks it; symbolic links are not followed. A program file holds the
// program as the CNC keeps it: from its header line ("O0001(COMMENT)"), without "%" lines;
// a program name with leading zeros is kept, and listed, without them (O0001 as O1).
//
// Presets are such files, named <NAME>.ini, in the preset folder.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cncsim/sim.h"

namespace cncsim {

struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A machine and the storage it starts with.
struct MachineSetup {
    Config config;
    std::vector<std::string> folders;                     // CNC folder paths to create
    std::vector<std::pair<std::string, FileData>> files;  // full CNC paths ("//MEMCARD/NAME" for the card)
    std::vector<std::string> warnings;                    // entries of the seed that were skipped
};

// Throws SetupError with the file and the key at fault.
MachineSetup loadMachineFile(const std::string& file, const std::string& presetFolder);
// NAME: letters, digits, "_" and "-" only.
MachineSetup loadPreset(const std::string& name, const std::string& presetFolder);
// The presets installed beside the running program.
std::string defaultPresetFolder();

// Configures the simulator and stores the setup's folders and files.
void applySetup(Sim& sim, const MachineSetup& setup);

}  // namespace cncsim
