#!/usr/bin/env bash
# Caseloom.exe carries the framework's messaging, settings and network-time modules although the
# tool never calls them: their module getters must be in the image.
set -euo pipefail
exe=$1
symbols=$(i686-w64-mingw32-nm -C "$exe")
status=0
for getter in 'zel::event_routing::get_event_routing_module()' \
              'zel::serialization::get_bin_serialization_module()' \
              'zel::serialization::get_json_conversion_module()' \
              'zel::settings::detail::AcquireSettingsModule()' \
              'zel::ntp_time::detail::AcquireNtpTimeModule()'; do
    if grep -qF " T $getter" <<< "$symbols"; then
        echo "linked: $getter"
    else
        echo "FAIL: $exe lacks $getter"
        status=1
    fi
done
exit $status
