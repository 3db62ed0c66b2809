// report_tree_file_test.cpp: saving the report tree as "xmltree.xml": the worked example byte
// for byte, the layout of other trees, and failures that are reported as failures and leave no
// partial file; on a disk that is full (collection_health_full_disk), with the system's code.
#include "framework/core/handles/handle.h"
#include "framework/core/tests/cut_short_disk.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"
#include "support/collection/report/report_folder.h"
#include "support/collection/report/report_leaf.h"
#include "support/collection/report/report_tree_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <windows.h>

namespace {

using zel::test_support::background_call;
using zel::test_support::temp_test_file;

std::string fixture(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L'\\') + 1);
    const zel::win::unique_handle file(CreateFileW((folder + L"testdata\\" + name).c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes(file ? GetFileSize(file.get(), nullptr) : 0, '\0');
    DWORD done = 0;
    if (!bytes.empty()) {
        ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    }
    return bytes;
}

std::string utf16_file(std::wstring_view text) {
    return "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// The tree of the worked example: PC1 > Network Status > External IP = 1.2.3.4.
std::unique_ptr<cNode> example_tree() {
    auto root = std::make_unique<cNode>();
    root->setShortDesc(L"PC1");
    cFolder* folder = root->appendChild(std::make_unique<cFolder>());
    folder->setShortDesc(L"Network Status");
    cLeaf* leaf = folder->appendChild(std::make_unique<cLeaf>());
    leaf->setShortDesc(L"External IP");
    leaf->setText(L"1.2.3.4");
    return root;
}

TEST(ReportTreeFile, WorkedExampleByteForByte) {
    const std::string expected = fixture(L"xmltree_example.xml");
    ASSERT_EQ(expected.size(), 560u);
    const temp_test_file file(L"collection_xmltree_example.xml");
    wchar_t error[256] = L"untouched";
    ASSERT_TRUE(example_tree()->saveToFile(file.path().c_str(), error));
    EXPECT_STREQ(error, L"No error");
    EXPECT_EQ(file.read(), expected);
}

TEST(ReportTreeFile, MarkAndDeclarationComeFirst) {
    const std::string expected = "\xFF\xFE" + std::string(reinterpret_cast<const char*>(
                                                              zel::report::tree_file_declaration.data()),
                                                          80);
    const temp_test_file file(L"collection_xmltree_empty_root.xml");
    wchar_t error[256];
    ASSERT_TRUE(cNode().saveToFile(file.path().c_str(), error));
    EXPECT_EQ(file.read(), utf16_file(std::wstring(zel::report::tree_file_declaration) +
                                      L"<Root>\n\t<GeneralNode STATUS=\"-1\"/>\n</Root>\n"));
    EXPECT_EQ(file.read().substr(0, 82), expected);
}

TEST(ReportTreeFile, SavedTreeReadsBackAndReplacesOldFiles) {
    const temp_test_file file(L"collection_xmltree_replace.xml");
    ASSERT_TRUE(file.write(std::string(5000, 'x')));
    const std::unique_ptr<cNode> tree = example_tree();
    cLeaf* flag = tree->appendChild(std::make_unique<cLeaf>());
    flag->setShortDesc(L"Protected & <sure>");
    flag->setFlag(cLeaf::flag_true);
    wchar_t error[256];
    ASSERT_TRUE(tree->saveToFile(file.path().c_str(), error));

    const std::string bytes = file.read();
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::wstring text((bytes.size() - 2) / 2, L'\0');
    std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
    const XmlNode root = XmlNode::parseText(text.c_str(), L"Root", nullptr);
    ASSERT_EQ(root.childCount(), 1);
    cNode copy;
    ASSERT_TRUE(copy.readXml(root.child(0)));
    XmlNode original_form = XmlNode::createElement(L"Root");
    XmlNode copy_form = XmlNode::createElement(L"Root");
    tree->writeElement(original_form);
    copy.writeElement(copy_form);
    EXPECT_EQ(copy_form.toString(0), original_form.toString(0));
}

TEST(ReportTreeFile, FolderThatDoesNotExistCannotBeOpened) {
    const temp_test_file folder(L"collection_missing_folder");
    wchar_t error[256] = L"untouched";
    EXPECT_FALSE(example_tree()->saveToFile((folder.path() + L"\\xmltree.xml").c_str(), error));
    EXPECT_STREQ(error, L"Error: unable to open file for writing");
}

// A node that cannot write itself.
class failing_node : public cNode {
public:
    explicit failing_node(bool throws) : throws_(throws) {}
    bool writeAttributes(XmlNode&) const override {
        if (throws_) {
            throw std::bad_alloc();
        }
        return false;
    }

private:
    bool throws_;
};

// Nothing written is never reported as success, and an existing file stays as it was.
TEST(ReportTreeFile, TreeThatCannotBeWrittenReportsFailure) {
    const temp_test_file file(L"collection_xmltree_failing.xml");
    for (const bool throws : {false, true}) {
        ASSERT_TRUE(file.write("previous"));
        wchar_t error[256] = L"untouched";
        EXPECT_FALSE(failing_node(throws).saveToFile(file.path().c_str(), error)) << throws;
        EXPECT_STREQ(error, L"Error: cannot write into file") << throws;
        EXPECT_EQ(file.read(), "previous") << throws;
    }
}

// The file's reader goes away while the text is written: the write fails and is reported.
TEST(ReportTreeFile, FailedWriteIsReported) {
    const std::wstring pipe_name = L"\\\\.\\pipe\\collection_xmltree_write_failure";
    zel::win::unique_handle server(CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_INBOUND,
                                                    PIPE_TYPE_BYTE | PIPE_WAIT, 1, 16, 16, 0, nullptr));
    ASSERT_TRUE(server);
    // The reader accepts the writer and leaves without reading; the text is far larger than the
    // pipe can hold, so the writer cannot finish before the reader is gone.
    background_call reader([&server] {
        ConnectNamedPipe(server.get(), nullptr);
        server.reset();
    });
    const std::unique_ptr<cNode> tree = example_tree();
    tree->appendChild(std::make_unique<cLeaf>())->setText(std::wstring(300000, L'w'));
    wchar_t error[256] = L"untouched";
    EXPECT_FALSE(tree->saveToFile(pipe_name.c_str(), error));
    EXPECT_STREQ(error, L"Error: cannot write into file");
    EXPECT_TRUE(reader.finished_within(10000));
}

// The disk fills during the save: the write of the text comes back short, without a code of its
// own. That is a full disk as well, and the partial file goes.
TEST(ReportTreeFile, ASaveCutShortFailsAsAFullDisk) {
    const temp_test_file file(L"collection_xmltree_cut_short_" + std::to_wstring(GetCurrentProcessId()) + L".xml");
    const std::unique_ptr<cNode> tree = example_tree();
    wchar_t error[256] = L"untouched";
    bool saved = true;
    DWORD code = 0;
    {
        // Room for the mark, the declaration and a little of the text.
        const zel::test_support::cut_short_disk disk(100);
        saved = tree->saveToFile(file.path().c_str(), error);
        code = GetLastError();
    }
    EXPECT_FALSE(saved);
    EXPECT_STREQ(error, L"Error: cannot write into file");
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_FALSE(file.exists()) << "a partial file is left";
}

// A tree saved on a full disk: the save fails, leaves no partial file, and the system's code says
// the disk is full, so the package that wanted the tree knows it lacks it.
TEST(ReportTreeFullDisk, ASaveOnAFullDiskFailsWithTheSystemsCode) {
    const std::wstring folder = zel::test_support::small_disk_folder();
    if (folder.empty()) {
        GTEST_SKIP() << "needs a small disk (scripts/small-disk)";
    }
    const std::wstring filler = folder + L"\\filler";
    ASSERT_TRUE(zel::test_support::fill_disk(filler));
    const std::wstring path = folder + L"\\xmltree.xml";
    const std::unique_ptr<cNode> tree = example_tree();
    tree->appendChild(std::make_unique<cLeaf>())->setText(std::wstring(100000, L'w'));
    wchar_t error[256] = L"untouched";
    const bool saved = tree->saveToFile(path.c_str(), error);
    const DWORD code = GetLastError();
    DeleteFileW(filler.c_str());
    EXPECT_FALSE(saved);
    EXPECT_STREQ(error, L"Error: cannot write into file");
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "a partial file is left";
}

} // namespace
