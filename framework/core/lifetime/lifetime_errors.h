// lifetime_errors.h: the errors of process-wide lifetime objects.
//
// object_creation_error: the object's factory failed (the first failure is kept and rethrown).
// object_already_destroyed: the object was used after its at-exit destruction.
#pragma once
#include "framework/core/exceptions/exceptions.h"

namespace zel::lifetime {

class object_creation_error : public exceptions::error {
public:
    object_creation_error();
};

class object_already_destroyed : public exceptions::error {
public:
    object_already_destroyed();
};

} // namespace zel::lifetime
