// network_reports.cpp: the network health reports (see network_reports.h).
#include "support/collection/health/network/network_reports.h"

#include "support/collection/health/health_report.h"
#include "support/collection/log/support_log.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/utf8.h"
#include "framework/tasks/threads/abandonable_step.h"

#include <memory>
#include <mutex>

namespace zel::support_fwk::health {

namespace {

// What the listing read so far; shared with its thread, which may go on after the wait ends.
struct networks_read {
    // Guards both members below: the listing's thread writes them and the waiting thread reads
    // them.
    std::mutex lock;
    std::vector<ZelWinNLMNetwork> networks;
    // Keeps S_OK until the lister returns, so it says something about the listing only when the
    // step has ended.
    HRESULT result = S_OK;
};

void log_listing_ran_out(std::chrono::milliseconds bound, size_t networks) {
    const unsigned seconds = tasklib::whole_seconds(bound);
    if (networks == 0) {
        support_log("The Network List Manager did not answer within %u s: no network is known, and NlmNetworks.txt "
                    "is not written",
                    seconds);
    } else {
        support_log("The Network List Manager did not answer within %u s: NlmNetworks.txt holds only the %u networks "
                    "read before",
                    seconds, static_cast<unsigned>(networks));
    }
}

} // namespace

HRESULT list_system_networks(const ZelWinNLMManager::network_sink& found) {
    return ZelWinNLMManager().ListNetworks(found);
}

std::vector<ZelWinNLMNetwork> list_networks(const network_lister& lister, std::chrono::milliseconds bound) {
    // Held by shared_ptr and captured by value, as the lister is, so that both stay alive for a
    // listing that goes on after this function has returned.
    const auto read = std::make_shared<networks_read>();
    const bool ended = tasklib::run_step_within(
        [read, lister](const std::atomic<bool>& abandoned) {
            const HRESULT result = lister([&read, &abandoned](ZelWinNLMNetwork&& network) {
                const std::lock_guard guard(read->lock);
                // Tested under the lock, so the vector is not touched once the wait is given up.
                // The lister itself is not stopped by this: it reads on and its networks are
                // dropped here.
                if (!abandoned) {
                    read->networks.push_back(std::move(network));
                }
            });
            const std::lock_guard guard(read->lock);
            read->result = result;
        },
        bound);
    // Taken under the lock: a network the listing's thread reads after the wait ended is dropped.
    const std::lock_guard guard(read->lock);
    // Moved out while the lock is held, so the returned vector is no longer shared with the
    // listing's thread.
    std::vector<ZelWinNLMNetwork> networks = std::move(read->networks);
    // The time-out is looked at first because the result may not be set yet. For a listing that
    // ended with a failure, the count decides: after 3 networks those 3 are returned without an
    // exception, after none the HRESULT is thrown.
    if (!ended) {
        log_listing_ran_out(bound, networks.size());
    } else if (FAILED(read->result) && networks.empty()) {
        throw exceptions::error(static_cast<int32_t>(read->result), "ZelWinNLMManager::ListNetworks");
    }
    return networks;
}

std::ostringstream render_networks(const std::vector<ZelWinNLMNetwork>& networks) {
    return render_lines(networks, [](const ZelWinNLMNetwork& network, std::string& block) {
        std::wstring text;
        network.ToText(text);
        block = utf16_to_utf8(text);
        return true;
    });
}

// The listing is complete before the other overload starts, so an exception from it leaves no file
// behind.
void nlm_networks_report() { nlm_networks_report(list_networks()); }

void nlm_networks_report(const std::vector<ZelWinNLMNetwork>& networks) {
    if (!networks.empty()) {
        write_report(L"NlmNetworks.txt", render_networks(networks));
    }
}

} // namespace zel::support_fwk::health
