// network_status_job.cpp: the external address in the report tree (see network_status_job.h).
#include "support/collection/jobs/network_status_job.h"

#include "support/collection/health/network/external_ip.h"
#include "support/collection/jobs/tree_leaves.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/utf8.h"

namespace zel::support_fwk {

// Adds one folder with one leaf and fills the leaf with the external address obtained through the
// given host. Both nodes are made before the query, so a failure has a place for its code.
int networkStatus(cNode* parent, const std::wstring& host) {
    cFolder* folder = tree::add_folder(parent, L"external IP");
    if (folder == nullptr) {
        return 0;
    }
    cLeaf* leaf = tree::add_leaf(folder, L"external IP");
    try {
        // The query runs even without a leaf, so that its failure still reaches the folder's
        // STATUS.
        const std::string address = get_external_ip(host).to_string();
        if (leaf != nullptr) {
            leaf->setText(utf8_to_utf16(address));
        }
    } catch (const exceptions::error& e) {
        folder->setStatus(e.code());
        if (leaf != nullptr) {
            leaf->setStatus(e.code());
        }
    }
    return 1;
}

} // namespace zel::support_fwk
