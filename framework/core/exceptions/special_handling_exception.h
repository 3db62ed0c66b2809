// special_handling_exception.h: the base of exceptions that are not failures.
//
// Some exceptions only carry control flow (a cancelled wait leaving its task). They derive from
// this base alone, not from std::exception, so handlers that catch std::exception to log a
// failure let them pass; the code that expects one catches it by its own type.
//
//   class canceled_exception : public zel::exceptions::special_handlig_exception_base {};
//   try { wait(); } catch (const canceled_exception&) { return; }
#pragma once

namespace zel::exceptions {

class special_handlig_exception_base {
public:
    virtual ~special_handlig_exception_base() = default;
};

} // namespace zel::exceptions
