// info_tree_writer.cpp: runs the report-tree jobs that describe the machine through the
// collection-script processor, as the "info" category does, and saves the tree as
// "xmltree.xml" for check_info_tree.py.
//
// The Windows Update time and the active keyboard layout's text are set for the run (and put
// back afterwards), so the tree shows them under Wine too. Prints the process id, every error
// the processor reports, and "done".
//
//   info_tree_writer.exe Z:\build\out   -> out\xmltree.xml
#include "support/collection/report/report_node.h"
#include "support/collection/script/xml_processor.h"
#include "support/collection/tests/jobs/registry_fixture_value.h"
#include "support/collection/tests/machine_state_turn.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* info_script = LR"(<root>
  <items category="info">
    <item shortDesc="System Info"><item action="custom" job="systemInfo"/></item>
    <item shortDesc="Processes Check"><item action="custom" job="processesCheck"/></item>
    <item shortDesc="Services Check"><item action="custom" job="servicesCheck"/></item>
  </items>
</root>)";

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: info_tree_writer FOLDER\n");
        return 2;
    }
    std::printf("pid=%lu\n", GetCurrentProcessId());
    const collection_test::machine_state_turn turn;
    const collection_test::registry_fixture_value update(collection_test::update_results_key, L"LastSuccessTime",
                                                         L"2023-11-14 22:13:20", KEY_WOW64_64KEY);
    const collection_test::registry_fixture_value layout(collection_test::active_layout_key(), L"Layout Text",
                                                         L"Caseloom test layout", 0);

    XmlResults results{};
    const XmlNode script = XmlNode::parseText(info_script, L"root", &results);
    cNode root;
    root.setShortDesc(L"PC1");
    {
        zel::support_fwk::processor_hooks hooks;
        hooks.report = [](int32_t code, const std::wstring& context) {
            std::printf("reported %d %ls\n", code, context.c_str());
        };
        zel::support_fwk::XmlProcessor processor(false, true, nullptr, std::move(hooks));
        processor.run(script, L"info", &root);
    }
    wchar_t error[256];
    const bool saved = root.saveToFile((std::wstring(argv[1]) + L"\\xmltree.xml").c_str(), error);
    std::printf("%ls\n%s\n", error, saved ? "done" : "failed");
    std::fflush(stdout);
    return saved ? 0 : 1;
}
