// product_info_job.cpp: the product's edition in the report tree (see product_info_job.h).
#include "support/collection/product/product_info_job.h"

#include "support/collection/report/report_folder.h"
#include "support/collection/report/report_leaf.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/product/setup_info/setup_info.h"

#include <atomic>
#include <memory>
#include <new>

namespace zel::support_fwk {

namespace {

// Adds the installed product's edition to the report tree. The setup record supplies a numeric id,
// and a callback registered from outside turns it into a name; the callback sits in one atomic
// pointer, so it can be replaced while another thread looks up a name.
std::atomic<edition_namer> installed_namer{nullptr};

} // namespace

void set_edition_namer(edition_namer namer) noexcept {
    installed_namer.store(namer);
}

std::wstring edition_name(int32_t edition_id) {
    // Loaded once, so a namer removed between the test and the call cannot lead to a call through
    // null.
    const edition_namer namer = installed_namer.load();
    return namer != nullptr ? namer(edition_id) : std::wstring();
}

void velmoraInfo(cNode* folder) {
    if (folder == nullptr) {
        return;
    }
    SetupInfo record;
    try {
        record.load();
    } catch (const exceptions::error& failure) {
        folder->setStatus(failure.code());
        return;
    }
    std::unique_ptr<cFolder> info(new (std::nothrow) cFolder());
    if (info == nullptr) {
        return;
    }
    info->setShortDesc(L"Velmora info");
    // The move leaves info empty, so the leaf is added through the returned pointer.
    cFolder* added = folder->appendChild(std::move(info));
    if (std::unique_ptr<cLeaf> edition{new (std::nothrow) cLeaf()}) {
        edition->setShortDesc(L"Edition");
        edition->setText(edition_name(record.edition));
        added->appendChild(std::move(edition));
    }
    folder->setStatus(0);
}

} // namespace zel::support_fwk
