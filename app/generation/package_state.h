// package_state.h: the one package being made in this process.
//
// init_support fills it, generate_package reads it, and the package thread clears
// `initialised` once the package is closed. Only one package thread runs at a time; the window
// never starts a second one while the first has not ended, so the fields need no lock of their
// own. The zip and its lock belong to the archive operations (app/package). The handlers of a run
// that ends at once (last_resort_exit.h) read what became of the package here.
#pragma once
#include "app/main/last_resort_exit.h"

#include "support/collection/xml/xml_node.h"

#include <atomic>
#include <functional>
#include <string>

namespace zel::app {

struct PackageState {
    std::atomic<bool> initialised{false};
    std::wstring package_path;
    // Where the zip is written until it is whole: in the run's staging folder, so that no file
    // under the package's name is ever anything but a whole package.
    std::wstring unfinished_zip_path;
    std::wstring file_id;
    std::wstring log_folder;            // the folder of "support.log"
    std::wstring temp_folder;           // this run's staging folder below "CaseloomTmp" beside the package
    std::wstring program_folder;        // empty when the product's folders are unknown
    std::wstring native_program_folder;
    std::wstring data_folder;
    XmlNode script;                     // the parsed built-in collection script
    std::atomic<bool> sending{false};   // sending was on for the last package ("AutoSend" 1 or "-ftp")
    std::atomic<bool> sending_taken_off{false};  // the settings file could not tell whether to send
                                                 // the last package, so sending was taken as off
    std::atomic<bool> made{false};      // the last package's zip was made whole: a failure after it
                                        // is its submission's
    std::atomic<bool> sent{false};      // the last package reached the support service
    std::atomic<bool> kept{false};      // the last package was finished and kept (and, when the
                                        // file took it, recorded as "LatestPackage")
    std::atomic<bool> zip_created{false};  // the last package's zip file was made, whole or not
    std::atomic<bool> settled{false};   // the last package was kept or deleted at its end, or the
                                        // session's end took that over (package_settling.h)
    // Runs on the package thread as its road reaches a step (tests make one fail): "staging"
    // (before the zip), "zip open", "zip closed", "named" (the whole zip took the package's
    // name; its run's staging is still there) and "submission" (each attempt).
    std::function<void(const char* step)> step_reached;

    // A new package begins: nothing of it is made, created, sent, kept or settled yet.
    void forget_outcome() noexcept;
};

PackageState& package_state();

// Runs PackageState::step_reached, when set.
void reach_package_step(const char* step);

// The package as a run that ends at once finds it: a zip made but not whole is to be removed.
last_resort_package package_for_last_resort() noexcept;

} // namespace zel::app
