// machine_fingerprint.cpp: the machine fingerprint and its cache (see machine_fingerprint.h).
#include "framework/product/machine/machine_fingerprint.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/hashing/digests/md5.h"

#include <algorithm>
#include <new>

namespace zel::machine {

namespace {

// Turns the disk serial and the SMBIOS record into two MD5 digests laid side by side, and keeps
// the result for the process. get_machine_fingerprint hands the real readers to one process-wide
// fingerprint_cache, whose get runs them under its lock and passes their results to
// compute_fingerprint. Once a computation finds data, later calls only copy the stored bytes.
void add(crypto::md5& context, const void* data, std::size_t size) {
    crypto::md5::update(&context, data, static_cast<uint32_t>(size));
}

} // namespace

namespace detail {

fingerprint_bytes compute_fingerprint(const std::string& disk_serial, const smbios_info& smbios, bool& has_data) {
    fingerprint_bytes bytes = {};
    has_data = false;
    if (!disk_serial.empty()) {
        crypto::md5 context;
        crypto::md5::init(&context);
        add(context, disk_serial.data(), disk_serial.size());
        crypto::md5::final(&context, bytes.data());
        has_data = true;
    }
    const std::string* texts[] = {
        &smbios.system_serial,       &smbios.board_serial,           &smbios.board_asset_tag,
        &smbios.chassis_serial,      &smbios.chassis_asset_tag,      &smbios.processor_serial,
        &smbios.processor_asset_tag, &smbios.memory_part_numbers,    &smbios.memory_serials,
        &smbios.memory_asset_tags,   &smbios.battery_serial,         &smbios.power_supply_model_part_number,
        &smbios.power_supply_serial, &smbios.power_supply_asset_tag,
    };
    // A fresh context keeps the two halves independent: a replaced disk changes only the first 16
    // bytes.
    crypto::md5 context;
    crypto::md5::init(&context);
    bool added = false;
    // The texts are hashed back to back in array order, so reordering, adding or removing an entry
    // changes existing fingerprints.
    for (const std::string* text : texts) {
        if (!text->empty()) {
            add(context, text->data(), text->size());
            added = true;
        }
    }
    // A successful read counts as data even when every text is empty. After a failed one the UUID
    // and processor id are left out.
    if (smbios.result == 0) {
        add(context, smbios.system_uuid, sizeof(smbios.system_uuid));
        add(context, smbios.processor_id, sizeof(smbios.processor_id));
        added = true;
    }
    if (added) {
        crypto::md5::final(&context, bytes.data() + 16);
        has_data = true;
    }
    return bytes;
}

uint32_t fingerprint_cache::get(const fingerprint_sources& sources, uint8_t* out) {
    // Held while the sources are read, so that simultaneous first callers do not each query the
    // hardware.
    const std::unique_lock guard(lock_, lock_wait_);
    if (!guard.owns_lock()) {
        return ERROR_TIMEOUT;
    }
    if (!computed_) {
        try {
            const disk_serials disks = sources.read_disks();
            smbios_info smbios;
            smbios.result = sources.read_smbios(smbios);
            bool has_data = false;
            bytes_ = compute_fingerprint(pick_majority_serial(disks), smbios, has_data);
            // Without data the flag stays false: this call still returns 0 and copies 32 zero
            // bytes, and the next one reads the sources again.
            computed_ = has_data;
        } catch (const std::bad_alloc&) {
            // A text that could not grow: nothing is cached, and the caller learns why.
            throw exceptions::error(E_OUTOFMEMORY);
        }
    }
    if (out) {
        std::copy(bytes_.begin(), bytes_.end(), out);
    }
    return 0;
}

} // namespace detail

uint32_t get_machine_fingerprint(uint8_t* out) {
    // Never destroyed, nor its lock: a thread still running at process exit may ask late.
    static detail::fingerprint_cache* const process_cache = new detail::fingerprint_cache();
    static const detail::fingerprint_sources* const system_sources =
        new detail::fingerprint_sources{&read_disk_serials, &read_smbios};
    return process_cache->get(*system_sources, out);
}

} // namespace zel::machine
