// xmltree_writer.cpp: writes report trees as "xmltree.xml" files for check_xmltree.py, which
// reads them with outside XML parsers.
//
//   xmltree_writer.exe Z:\build\out   -> out\xmltree.xml (every kind of value and awkward
//                                        texts) and out\example.xml (the worked example)
#include "support/collection/report/report_folder.h"
#include "support/collection/report/report_leaf.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Parent is a template parameter so that the same call works on a cNode root and on a cFolder. The
// tree takes ownership of the new leaf; the returned pointer is only borrowed and dies with the
// tree.
template <class Parent>
cLeaf* add_leaf(Parent* parent, const wchar_t* title) {
    cLeaf* leaf = parent->appendChild(std::make_unique<cLeaf>());
    leaf->setShortDesc(title);
    return leaf;
}

template <class Parent>
cFolder* add_folder(Parent* parent, const wchar_t* title) {
    cFolder* folder = parent->appendChild(std::make_unique<cFolder>());
    folder->setShortDesc(title);
    return folder;
}

std::unique_ptr<cNode> example_tree() {
    auto root = std::make_unique<cNode>();
    root->setShortDesc(L"PC1");
    add_leaf(add_folder(root.get(), L"Network Status"), L"External IP")->setText(L"1.2.3.4");
    return root;
}

std::unique_ptr<cNode> full_tree() {
    auto root = std::make_unique<cNode>();
    root->setShortDesc(L"PC1");
    root->setFullDesc(L"Collected by the test writer");

    cFolder* network = add_folder(root.get(), L"Network Status");
    add_leaf(network, L"External IP")->setText(L"1.2.3.4");
    // Leading and trailing line breaks, CR LF pairs and a tab, where a careless writer or parser
    // would trim or normalize.
    add_leaf(network, L"ipconfig")->setText(L"\r\nWindows IP Configuration\r\n\r\n\tHost Name . : PC1\r\n");
    network->setStatus(0);

    cFolder* values = add_folder(root.get(), L"Values");
    add_leaf(values, L"Port")->setUInt16(65535);
    add_leaf(values, L"HandleCount")->setInt32(-5);
    // 2^32 + 7 needs more than 32 bits, yet it is passed with its full eight bytes under the int32
    // type; its low half alone would read 7.
    const uint64_t page_faults = 0x100000007ULL;
    add_leaf(values, L"PageFaultCount")->setValue(cLeaf::int32_value, &page_faults, sizeof page_faults);
    add_leaf(values, L"Creation time")->setInt64(-1234567890123LL);
    std::vector<uint8_t> bytes(100);
    // The cast keeps the low eight bits: i = 6 gives 233, i = 7 gives 270 and so 14. As 37 is odd,
    // no value repeats within the 100 bytes.
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    add_leaf(values, L"Digest")->setBytes(bytes.data(), bytes.size());
    add_leaf(values, L"Nothing")->setBytes(nullptr, 0);
    // 0xC0000005, which is above 2147483647 and would turn negative if written as signed.
    add_leaf(values, L"Last error")->setWin32Code(3221225477u);
    add_leaf(values, L"Enabled")->setFlag(cLeaf::flag_true);
    add_leaf(values, L"Disabled")->setFlag(1);
    // Seven bytes: six letters and the terminating null.
    add_leaf(values, L"Narrow")->setValue(cLeaf::narrow_text_value, "narrow", 7);
    add_leaf(values, L"Unknown type")->setValue(9, "x", 1);
    add_leaf(values, L"Keyboard 00000409 US"); // a title without value

    cFolder* texts = add_folder(root.get(), L"Texts & <markup> \"quoted\" 'single'");
    // XML 1.0 allows neither these control characters nor U+FFFF nor a lone surrogate, while D83D
    // DE00 is a valid pair. The spaces before "and" and "end" also stop the hex escapes from
    // swallowing the next letter.
    add_leaf(texts, L"controls\x01\x1F and \xFFFF")->setText(L"bell\x07 tab\t lone\xD800 pair\xD83D\xDE00 end");
    add_leaf(texts, L"\u00e9t\u00e9 \u4e2d\u6587")->setNarrowText("caf\xe9");
    texts->setStatus(2147483647);

    // Each pass descends into the folder it has just added, so the leaf ends up under six nested
    // folders.
    cNode* deep = root.get();
    for (int level = 0; level < 6; ++level) {
        deep = add_folder(deep, L"level");
        // Levels 0, 2 and 4 get the smallest 32-bit value, written as a subtraction because
        // 2147483648 does not fit an int.
        deep->setStatus(level % 2 == 0 ? -2147483647 - 1 : 5);
    }
    add_leaf(deep, L"bottom")->setInt32(0);
    return root;
}

// The message is printed on success too, since saveToFile fills the buffer either way.
bool save(const cNode& tree, const std::wstring& path) {
    wchar_t error[256];
    const bool saved = tree.saveToFile(path.c_str(), error);
    std::printf("%ls: %ls\n", path.c_str(), error);
    return saved;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xmltree_writer FOLDER\n");
        return 2;
    }
    const std::wstring folder = argv[1];
    // The example is not attempted once the full tree has failed to save.
    const bool saved = save(*full_tree(), folder + L"\\xmltree.xml") && save(*example_tree(), folder + L"\\example.xml");
    std::printf("%s\n", saved ? "done" : "failed");
    return saved ? 0 : 1;
}
