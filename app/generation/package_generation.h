// package_generation.h: turning the built-in collection script into one zip file.
//
// init_support prepares the package state once per package (folders, the parsed script, the
// progress pair); generate_package creates the zip beside the package path, runs the script's
// categories the option word asks for through the collection engine, adds the report tree, the
// optional full memory dump, the UI resource list and "Support.log", and closes the zip. A
// failing step is written to "support.log" and the package goes on with the next one. After a
// Cancel (collection_run.h) no further step begins and nothing more is added. Once a write of the
// zip fails (an I/O error, a full disk), nothing more can enter it: the collection stops as after
// a Cancel, and the package ends with that failure, named first in support.log. A package whose
// own output met a full disk (package_disk_full.h), whose zip failed a write, or that lacks one of
// the files its own work wrote (package_own_files.h), lacks files it should hold: it ends as one
// whose zip could not be finished, deleted, with its own result (112 for a full disk, else 0x400
// for the zip's failure, else 1392).
//
//   if (zel::app::init_support(folder.c_str()) == 0) result = zel::app::generate_package(options);
#pragma once
#include "support/collection/xml/xml_node.h"

#include <cstdint>

namespace zel::app::package_result {

inline constexpr uint32_t success = 0;
inline constexpr uint32_t path_not_found = 3;       // the temporary folder's parent is missing
inline constexpr uint32_t nothing_added = 18;       // the zip was deleted
inline constexpr uint32_t disk_full = 112;          // the package's own output did not fit; the zip was deleted
inline constexpr uint32_t own_file_missing = 1392;  // a file the package's own work wrote could not be added; the zip was deleted
inline constexpr uint32_t not_initialised = 21;     // the collection script did not load
inline constexpr uint32_t zip_not_created = 575;
inline constexpr uint32_t cancelled = 995;
inline constexpr uint32_t already_initialised = 1247;
// Made before a package is begun, so nothing was made, recorded or sent:
inline constexpr uint32_t no_free_name = 80;                // every package name tried exists already
inline constexpr uint32_t path_not_accepted = 206;          // the file system cannot take the package's path
// The package folder cannot be used: a file holds its place, or a link that cannot be removed as
// a link, or it cannot be made. No other folder takes its place.
inline constexpr uint32_t package_folder_unusable = 267;

} // namespace zel::app::package_result

namespace zel::app {

class collection_run;

// log_folder: the folder of "support.log", or null for the product's "<data folder>\log".
// Returns 0; 1247 while a package is still initialised (nothing changes); the error's code when
// the script cannot be loaded (the state stays uninitialised).
uint32_t init_support(const wchar_t* log_folder);

// A package result (package_result above): 0, 995, 18, 21, 3, 575, 112 or 1392; or the zip writer's
// code (zip_result.h, such as 0x400 for a failed write) when the zip could not be finished, for
// example when one of its writes failed or its end did not fit on the disk: that zip is deleted,
// as after 18, 112 and 995.
uint32_t generate_package(uint32_t options);

// Runs the "info" category into a report tree and adds it as "xmltree.xml" (not after a
// Cancel); 8 without memory. The category's tasks belong to the collection run.
uint32_t generate_info(const XmlNode& script_root, bool hide_programs, const collection_run& run);

// The hashes of the product's UI files as "Resources\UiResources.txt" and the UI files
// themselves; always 0.
uint32_t generate_ui_resources();

// Closes the package and forgets it with its progress pair, so the next init_support starts a
// new one.
void finish_package();

} // namespace zel::app
