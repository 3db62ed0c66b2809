// The product identity: brands deduced from product ids, the Nimbrel flag, and the record of
// this executable (ProductId velmora-av), built again after a failed first build.
#include "framework/product/identity/image_product_id.h"
#include "framework/product/identity/product_info.h"
#include "framework/product/tests/product_fixtures.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include <windows.h>

namespace {

using zel::product::product_info;

// The text in front of the first dash decides the brand, and what follows it is not looked at:
// "velmora-av", "velmora-nimbrel" and even "velmora-" with nothing after the dash give the same
// brand 1 record, and "ostrel-anything-else" gives the same one as "ostrel-av".
TEST(product_info, brands_of_product_ids) {
    struct row {
        const wchar_t* id;
        int32_t brand;
        const wchar_t* short_code;
        const wchar_t* brand_key;
        const wchar_t* company;
        const wchar_t* brand_word;
        const wchar_t* registry_vendor;
        int32_t vendor_kind;
    };
    const row rows[] = {
        {L"velmora-av", 1, L"zel", L"velmora", L"Velmora Software", L"Velmora", L"Velmora Software", 0},
        {L"ostrel-av", 2, L"ostrel", L"ostrel", L"Ostrel", L"Ostrel", L"Ostrel Technologies", 1},
        {L"drovane-vpn", 3, L"qdv", L"drovane", L"Drovane", L"Drovane", L"Drovane", 2},
        {L"maltrope-av", 4, L"mrp", L"maltrope", L"Maltrope", L"Maltrope", L"Maltrope", 0},
        {L"velmora-nimbrel", 1, L"zel", L"velmora", L"Velmora Software", L"Velmora", L"Velmora Software", 0},
        {L"velmora-", 1, L"zel", L"velmora", L"Velmora Software", L"Velmora", L"Velmora Software", 0},
        {L"ostrel-anything-else", 2, L"ostrel", L"ostrel", L"Ostrel", L"Ostrel", L"Ostrel Technologies", 1},
    };
    for (const row& r : rows) {
        const product_info info = zel::product::deduce_brand(r.id);
        EXPECT_EQ(info.brand, r.brand) << r.id;
        // The id is kept whole in the record, not cut down to its brand part.
        EXPECT_EQ(info.product_id, r.id);
        EXPECT_EQ(info.short_code, r.short_code) << r.id;
        EXPECT_EQ(info.brand_key, r.brand_key) << r.id;
        EXPECT_EQ(info.company, r.company) << r.id;
        EXPECT_EQ(info.brand_word, r.brand_word) << r.id;
        EXPECT_EQ(info.registry_vendor, r.registry_vendor) << r.id;
        EXPECT_EQ(info.vendor_kind, r.vendor_kind) << r.id;
    }
}

// The brand part must match exactly and be followed by a dash. "Velmora-av" fails on letter case,
// "velmoraav" and "ostrel" on the missing dash, and "velmorax-av" shows that merely beginning with
// a brand is not enough.
TEST(product_info, ids_that_name_no_brand) {
    for (const wchar_t* id : {L"Velmora-av", L"velmoraav", L"", L"-av", L"velmorax-av", L"ostrel", L"OSTREL-AV"}) {
        try {
            zel::product::deduce_brand(id);
            // Reached only when no exception came. It records a failure without throwing, so the
            // loop still tries the remaining ids.
            ADD_FAILURE() << "no error for a product id";
        } catch (const zel::exceptions::fatal& e) {
            EXPECT_EQ(e.code(), 192);
            std::wstring expected = std::wstring(L"Unable to deduce brand from product identifier '") + id + L"'!";
            // Copying wide characters one by one into a narrow string works because these ids and
            // the message are plain ASCII. An id with other characters would need a real
            // conversion here.
            EXPECT_EQ(e.what(), std::string(expected.begin(), expected.end()));
        }
    }
}

// A persistent-storage key of a brand word no product uses, removed afterwards.
class persistent_storage_key {
public:
    persistent_storage_key() : word_(zel::test_support::unique_test_name(L"CaseloomTest")) {}
    // The result is not checked, because the "missing" key of the test below is never created and
    // deleting it just returns an error code.
    ~persistent_storage_key() { RegDeleteTreeW(HKEY_CLASSES_ROOT, key().c_str()); }
    // The reader under test is given only word(), so this suffix has to agree with the one it
    // appends itself.
    std::wstring key() const { return word_ + L"PersistentStorage"; }
    const std::wstring& word() const { return word_; }
    // RegSetKeyValueW creates the key when it is not there yet. Type and size are passed through
    // unchecked so that a case can store a value of another type or length.
    LSTATUS set(DWORD type, const void* data, DWORD size) const {
        return RegSetKeyValueW(HKEY_CLASSES_ROOT, key().c_str(), L"NimbrelEnabled", type, data, size);
    }

private:
    std::wstring word_;
};

TEST(product_info, nimbrel_flag_is_only_a_dword_of_one) {
    for (const zel::test_support::flag_value_case& r : zel::test_support::flag_value_cases()) {
        // A new key for each case, deleted at the end of the pass, so that no case reads the value
        // of the one before.
        const persistent_storage_key key;
        ASSERT_EQ(key.set(r.type, r.data, r.size), ERROR_SUCCESS) << r.name;
        EXPECT_EQ(zel::product::read_nimbrel_enabled(key.word()), r.expected) << r.name;
    }
    // No set() call here: the key itself does not exist, which has to read as false and not as an
    // error.
    const persistent_storage_key missing;
    EXPECT_FALSE(zel::product::read_nimbrel_enabled(missing.word())) << "missing key";
}

TEST(product_info, record_of_this_executable) {
    const product_info& info = zel::product::get_product_info();
    // Equal addresses prove that the second call returned the kept object and not an equal copy.
    EXPECT_EQ(&info, &zel::product::get_product_info()) << "one record per process";
    EXPECT_EQ(info.brand, 1);
    EXPECT_EQ(info.product_id, L"velmora-av");
    EXPECT_EQ(info.company, L"Velmora Software");
    // The flag depends on the machine the test runs on, so it is compared with a direct read
    // instead of a fixed value.
    EXPECT_EQ(info.nimbrel_enabled, zel::product::read_nimbrel_enabled(L"Velmora"));
    EXPECT_EQ(zel::product::product_word(), L"Velmora");
    EXPECT_EQ(zel::product::antivirus_display_name(), L"Velmora Antivirus");
}

// Child side: the product id in the loaded image is spoiled for the first build and mended
// before the second.
TEST(product_info_child, a_failed_build_is_tried_again) {
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    // In an ordinary run of the whole test program there is no report path, and the image must not
    // be altered there: the other tests use the same record.
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    auto* text = const_cast<wchar_t*>(zel::product::read_product_id().text);
    DWORD old_protection = 0;
    // The id lies in the loaded image, whose page need not be writable. Without this call the
    // assignment to text[0] could end the process with an access violation.
    ASSERT_TRUE(VirtualProtect(text, sizeof(wchar_t), PAGE_READWRITE, &old_protection));
    std::ostringstream found;
    // This has to come before the first get_product_info() of the process, since a record that was
    // built successfully is kept. That is why the test needs a process of its own.
    text[0] = L'V';
    try {
        zel::product::get_product_info();
        found << "built";
    } catch (const zel::exceptions::fatal& e) {
        found << e.code() << " " << e.what();
    }
    // With the letter mended the next call must build the record anew, which works only if the
    // failed build left nothing behind.
    text[0] = L'v';
    found << "; then brand " << zel::product::get_product_info().brand;
    ASSERT_TRUE(zel::test_support::write_file(*report, found.str()));
}

TEST(product_info, a_failed_build_is_tried_again) {
    // The child is chosen by its full gtest name, so renaming the suite or the test above means
    // changing this string too. The expected report is the error code 192, a space, the message
    // with the spoiled id, and then the brand of the second build.
    EXPECT_EQ(
        zel::test_support::child_test_report(L"product_info_child.a_failed_build_is_tried_again",
                                             zel::test_support::unique_test_name(L"product_info_retry") + L".txt"),
        "192 Unable to deduce brand from product identifier 'Velmora-av'!; then brand 1");
}

} // namespace
