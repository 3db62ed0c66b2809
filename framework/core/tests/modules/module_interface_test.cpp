// Module handles: bringing modules up, version checks and their message, load policies, failed
// module construction, teardown at exit (in a child process) and the shared handle list.
#include "framework/core/modules/module_interface.h"
#include "framework/core/modules/module_address.h"
#include "framework/core/modules/module_instance.h"
#include "framework/core/modules/module_table.h"
#include "framework/core/modules/shared_handle_list.h"

#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace zel::mi::module_tests {

// A current module interface of version 6; implementations count their version probes.
class test_module_ifc : public versioned_interface<ModuleInterfaceBase, 6> {
public:
    virtual int answer() const = 0;
};

// Each Tag makes a separate type with its own counters and its own module instance. The instance
// outlives the test that brought it up, so a test that expects constructed to start at zero needs
// a tag that no other test uses.
template <int Tag>
class probing_module : public test_module_ifc {
public:
    static inline std::atomic<int> constructed{0};
    static inline std::atomic<int> probes{0};

    probing_module() { ++constructed; }
    int32_t version_check_version() const override {
        // The probe is counted and then answered by the base, so counting does not change the
        // outcome of the check.
        ++probes;
        return test_module_ifc::version_check_version();
    }
    int answer() const override { return 42; }
};

// An implementation built against version 5 of the interface.
class outdated_module : public test_module_ifc {
public:
    // The class still derives from the version 6 interface and only reports 5, so the mismatch
    // shows at run time, when the handle compares the numbers.
    int32_t interface_version() const override { return 5; }
    int answer() const override { return 5; }
};

// The base classes are already constructed when this constructor throws, so their counting has to
// be undone by unwinding; the test of failed construction checks that it is.
class failing_module : public test_module_ifc {
public:
    failing_module() { throw exceptions::error(31, "module construction failed"); }
    int answer() const override { return 0; }
};

// A module interface of the older generation: no version probes.
class legacy_module_ifc : public virtual IModule {
public:
    virtual int answer() const = 0;
};

class legacy_module : public Module<legacy_module_ifc> {
public:
    int answer() const override { return 7; }
};

// The handle template takes the address of an acquiring function as a template argument, so each
// pair of implementation and interface needs a function of its own, which this template supplies.
template <class M, class I>
std::shared_ptr<I> acquire_test_module() {
    return acquire_module_instance<M, 201004>();
}

template <class M, class I = test_module_ifc, class Descriptor = EmptyLibraryDescriptor>
using handle_of = ModuleInterface<I, &acquire_test_module<M, I>, &GetModuleLifetimeObject, Descriptor>;

// A null module handle stands for the executable of the process. Interface and test
// implementations are compiled into it, so this path is what the version messages are expected to
// name.
std::string exe_path() {
    char path[MAX_PATH * 4] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    return path;
}

TEST(module_interface, the_first_get_brings_the_module_up_and_checks_once) {
    using module = probing_module<1>;
    using handle = handle_of<module>;
    EXPECT_EQ(module::constructed.load(), 0);
    const std::shared_ptr<test_module_ifc> first = handle::get();
    EXPECT_EQ(module::constructed.load(), 1);
    EXPECT_EQ(module::probes.load(), 1);
    EXPECT_EQ(first->answer(), 42);
    // The lifetime registry knows the module by the same address that the handle gave out.
    EXPECT_TRUE(GetModuleLifetimeObject()->is_registered(first.get()));

    const std::shared_ptr<test_module_ifc> second = handle::get();
    EXPECT_EQ(second, first);
    EXPECT_EQ(module::constructed.load(), 1);
    EXPECT_EQ(module::probes.load(), 1) << "the version is checked once per process";
    EXPECT_EQ(handle::raw_get(), first.get());
}

TEST(module_interface, a_module_of_another_version_is_refused_at_every_get) {
    using handle = handle_of<outdated_module>;
    const std::string exe = exe_path();
    // Interface and implementation sit in the same executable here, so its path appears twice. The
    // text is compared whole, so a changed line break or tab in the message breaks this test.
    const std::string expected = "Wrong interface version implemented.\nModule: " + exe +
                                 "\n:\n\tInterface: class zel::mi::module_tests::test_module_ifc\n\tVersion: 6\nModule: " +
                                 exe + "\n\n\tImplementation: class zel::mi::module_tests::outdated_module\n\tVersion: 5";
    // The second round shows that a refused check is not remembered as done: get throws the same
    // message again.
    for (int get = 0; get < 2; ++get) {
        try {
            handle::get();
            ADD_FAILURE() << "no exception";
        } catch (const WrongIfcVersion& e) {
            EXPECT_EQ(e.what(), expected) << "get " << get;
        }
    }
    // load brings the module up without checking its version, so it succeeds where get refuses.
    EXPECT_TRUE(handle().load()) << "the module itself is up";
}

// Objects reporting chosen probe answers.
template <class Base>
class reporting : public Base {
public:
    int32_t vcv = 1;
    // The class does not override a base version function itself, because its name differs between
    // the two hierarchies. The two final classes below each connect this field to their own
    // function.
    int32_t base = 0;
    int32_t own = 0;
    const void* marker = nullptr;

    int32_t version_check_version() const override { return vcv; }
    const void* module_marker() const override { return marker; }
    int32_t interface_version() const override { return own; }
};

using module_ifc_6 = versioned_interface<ModuleInterfaceBase, 6>;
using exported_ifc_14 = versioned_interface<InterfaceBase, 14>;

class reporting_module final : public reporting<module_ifc_6> {
public:
    int32_t module_interface_base_version() const override { return base; }
};

class reporting_exported final : public reporting<exported_ifc_14> {
public:
    int32_t interface_base_version() const override { return base; }
};

// The checks run in a fixed order: the version check's own version, then the interface base, then
// the interface itself. In the row "module version check" all three numbers are wrong (2, 4, 5),
// yet only the first is reported, as expected 1 and found 2. "module base" repairs the first
// number, and the report moves on to expected 3, found 4.
TEST(module_interface, version_checks_stop_at_the_first_mismatch) {
    struct row {
        const char* name;
        bool module;
        int32_t vcv, base, own;
        const char* interface_name;  // empty: no mismatch
        int32_t expected;
        int32_t found;
    };
    const row rows[] = {
        {"module in order", true, 1, 3, 6, "", 0, 0},
        {"module version check", true, 2, 4, 5, "zel::IVersionCheck<zel::mi::IModule>", 1, 2},
        {"module base", true, 1, 4, 5, "zel::ModuleInterfaceBase", 3, 4},
        {"module's own version", true, 1, 3, 5, "zel::mi::versioned_interface<zel::ModuleInterfaceBase, 6>", 6, 5},
        {"exported in order", false, 1, 2, 14, "", 0, 0},
        {"exported version check", false, 0, 1, 13, "zel::IVersionCheck<zel::mi::IExportable>", 1, 0},
        {"exported base 1", false, 1, 1, 14, "zel::InterfaceBase", 2, 1},
        {"exported own version", false, 1, 2, 13, "zel::mi::versioned_interface<zel::InterfaceBase, 14>", 14, 13},
    };
    for (const row& r : rows) {
        std::string failure;
        try {
            if (r.module) {
                reporting_module module;
                module.vcv = r.vcv, module.base = r.base, module.own = r.own;
                check_module_versions<module_ifc_6>(module);
            } else {
                reporting_exported exported;
                exported.vcv = r.vcv, exported.base = r.base, exported.own = r.own;
                check_exported_versions<exported_ifc_14>(exported);
            }
        } catch (const WrongIfcVersion& e) {
            failure = e.what();
        }
        // A row without an interface name expects no exception, so the failure text must have
        // stayed empty.
        if (*r.interface_name == '\0') {
            EXPECT_EQ(failure, "") << r.name;
            continue;
        }
        const std::string implementation = r.module ? "reporting_module" : "reporting_exported";
        // The line break after the number is part of the search, so an expected version 1 is not
        // satisfied by a message saying 14.
        EXPECT_NE(failure.find("\tInterface: class " + std::string(r.interface_name) + "\n\tVersion: " +
                               std::to_string(r.expected) + "\n"),
                  std::string::npos)
            << r.name << ": " << failure;
        // Matching at the very end pins the found version and shows that no second mismatch
        // follows it.
        EXPECT_TRUE(failure.ends_with("\tImplementation: class zel::mi::module_tests::" + implementation +
                                      "\n\tVersion: " + std::to_string(r.found)))
            << r.name << ": " << failure;
    }
}

TEST(module_interface, the_message_names_the_module_of_the_marker) {
    // The address of a local variable lies on the stack and so in no module's image, which is the
    // case the second row needs.
    int on_the_heap_or_stack = 0;
    const auto* kernel_function = reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "Sleep"));
    struct row {
        const char* name;
        const void* marker;
        std::string implementing_module;
    };
    const row rows[] = {
        {"no marker: the checking module", nullptr, exe_path()},
        {"an address in no module: the executable", &on_the_heap_or_stack, exe_path()},
        {"an address in kernel32", kernel_function, win32::module_file_path_a(GetModuleHandleW(L"kernel32"))},
    };
    for (const row& r : rows) {
        reporting_exported exported;
        // Base version 1 against the expected 2 forces the exception; this test is only about
        // which path the message names.
        exported.base = 1;
        exported.marker = r.marker;
        try {
            check_exported_versions<exported_ifc_14>(exported);
            ADD_FAILURE() << r.name << ": no exception";
        } catch (const WrongIfcVersion& e) {
            const std::string text = e.what();
            // The interface's side names the executable in each row, whatever the marker. Only the
            // implementation's side, checked next, follows the marker's address.
            EXPECT_TRUE(text.starts_with("Wrong interface version implemented.\nModule: " + exe_path() + "\n:\n"))
                << r.name << ": " << text;
            EXPECT_NE(text.find("\nModule: " + r.implementing_module + "\n\n\tImplementation: "), std::string::npos)
                << r.name << ": " << text;
        }
    }
    // This guards the kernel32 row: if the helper returned an empty or a wrong path, that row
    // could compare two equally wrong texts and still pass.
    EXPECT_NE(win32::module_file_path_a(GetModuleHandleW(L"kernel32")).find("kernel32"), std::string::npos);
}

TEST(module_interface, is_loaded_brings_an_unused_module_up_and_unload_changes_nothing) {
    using module = probing_module<2>;
    handle_of<module> handle;
    EXPECT_EQ(module::constructed.load(), 0);
    // The question itself loads the module: constructed goes from 0 to 1 here without any get or
    // load before it.
    EXPECT_TRUE(handle.is_loaded());
    EXPECT_EQ(module::constructed.load(), 1);
    EXPECT_EQ(module::probes.load(), 0) << "only get checks the version";
    // unload answers false and leaves the instance in place, so the calls after it construct
    // nothing new and the count stays at 1.
    EXPECT_FALSE(handle.unload());
    EXPECT_TRUE(handle.is_loaded());
    EXPECT_TRUE(handle.load());
    EXPECT_EQ(module::constructed.load(), 1);
}

TEST(module_interface, load_policies) {
    using immediate = probing_module<3>;
    EXPECT_EQ(immediate::constructed.load(), 0);
    // Constructing this object is enough to bring the module up; nothing is called on it.
    const LoadImmediately<handle_of<immediate>> loaded_with_the_handle;
    EXPECT_EQ(immediate::constructed.load(), 1);

    using legacy_handle = handle_of<legacy_module, legacy_module_ifc>;
    const RequireAlreadyLoaded<legacy_handle> plain_pointer_user;
    // The assertion stops the test before the pointer is used if the module did not come up.
    // plain_pointer_user was made before this load and is dereferenced only after it.
    ASSERT_TRUE(legacy_handle().load());
    EXPECT_EQ(plain_pointer_user->answer(), 7);
    EXPECT_EQ(legacy_handle::get()->answer(), 7) << "an older-generation module is not version-checked";
}

TEST(module_interface, a_module_whose_construction_throws_stays_failed_and_is_freed) {
    using handle = handle_of<failing_module>;
    // Modules brought up by earlier tests are still counted, so the test compares with these
    // starting values instead of zero.
    const uint32_t modules = detail::process_counters().modules();
    const uint32_t exported = detail::process_counters().exported();
    // The second attempt must see the same error text and code as the first, so a failed
    // construction does not turn into an empty handle later.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            handle::get();
            ADD_FAILURE() << "no exception";
        } catch (const exceptions::error& e) {
            EXPECT_STREQ(e.what(), "module construction failed") << "attempt " << attempt;
            EXPECT_EQ(e.code(), 31);
        }
    }
    EXPECT_THROW(handle().load(), exceptions::error) << "load lets the failure through";
    // is_loaded turns the failure into false, unlike load, which throws it.
    EXPECT_FALSE(handle().is_loaded());
    // Both counts are back at their starting values, so nothing of the half-built module remains
    // counted after three failed calls.
    EXPECT_EQ(detail::process_counters().modules(), modules);
    EXPECT_EQ(detail::process_counters().exported(), exported);
}

std::shared_ptr<test_module_ifc> acquire_missing_library() {
    throw exceptions::delay_load_failed("missing.dll");
}

TEST(module_interface, load_answers_false_when_the_library_cannot_be_loaded) {
    using handle = ModuleInterface<test_module_ifc, &acquire_missing_library, &GetModuleLifetimeObject,
                                   EmptyLibraryDescriptor>;
    // A library that cannot be loaded is the one failure shown here that load turns into false.
    // The error of failing_module above passes through load unchanged.
    EXPECT_FALSE(handle().load());
    EXPECT_FALSE(handle().is_loaded());
}

TEST(module_interface, module_base_ptr_deletes_through_the_exportable_base) {
    using module = probing_module<4>;
    const uint32_t exported = detail::process_counters().exported();
    // The object comes from a plain new and not from a handle, so this pointer is its sole owner.
    // The exported count falling back after reset shows that the complete destructor ran through
    // the base pointer.
    module_base_ptr<module> owner(new module);
    EXPECT_EQ(detail::process_counters().exported(), exported + 1);
    owner.reset();
    EXPECT_EQ(detail::process_counters().exported(), exported);
}

// Child side of the teardown test: a module reached through a handle with the tasks module's
// descriptor, then the at-exit actions of the module instances (the import objects stay).
TEST(module_interface_child, teardown_report) {
    // The parent passes the report's path, so in an ordinary run there is none and the test skips
    // itself. Otherwise it would tear down modules that other tests in the process still use.
    const std::optional<std::wstring> report = test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child of get_after_the_module_was_torn_down";
    }
    using module = probing_module<5>;
    using handle = handle_of<module, test_module_ifc, tasklib::detail::tasks_library_descriptor>;
    ASSERT_EQ(handle::get()->answer(), 42);

    // The actions run inside the living process, so the handle can still be questioned afterwards
    // and the answers written to the report.
    lifetime::run_at_exit_actions(module_import_priority + 1);

    // After the teardown get throws, and its text opens the report; load and is_loaded answer
    // false instead.
    std::string seen = test_support::what_of([] { handle::get(); });
    seen += handle().load() ? "|loaded" : "|not loaded";
    seen += handle().is_loaded() ? "|loaded" : "|not loaded";
    // The absolute count can be reported because the child runs this one test, so no other test's
    // modules are included.
    seen += "|modules " + std::to_string(detail::process_counters().modules());
    ASSERT_TRUE(test_support::write_file(*report, seen));
}

TEST(module_interface, get_after_the_module_was_torn_down) {
    // The parent compares the child's whole report, spelling included, so the first part must
    // match the text thrown by get exactly.
    EXPECT_EQ(test_support::child_test_report(L"module_interface_child.teardown_report", L"module_teardown_report.txt"),
              "Tasks module alredy destroyed|not loaded|not loaded|modules 0");
}

// Handles whose release runs an action.
struct releasing final : InterfaceObjectReference {
    explicit releasing(std::function<void()> on_release) : action(std::move(on_release)) {}
    // The action runs when the last shared pointer to the object goes, so its effect marks the
    // moment and the order of the release.
    ~releasing() override { action(); }
    std::function<void()> action;
};

TEST(shared_handle_list, keeps_handles_until_cleared_last_first) {
    std::string released;
    shared_handle_list list;
    list.add(nullptr);
    EXPECT_EQ(list.size(), 0u) << "an empty handle is ignored";
    list.add(std::make_shared<releasing>([&] { released += " a"; }));
    list.add(std::make_shared<releasing>([&] { released += " b"; }));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(released, "");
    // The handles were added as a, then b, and are released in reverse, so a later handle can rely
    // on an earlier one until it is gone itself.
    list.clear();
    EXPECT_EQ(released, " b a");
    EXPECT_EQ(list.size(), 0u);
}

TEST(shared_handle_list, clearing_terminates_while_releases_add_handles) {
    // The text is declared outside the block because the list's destructor still appends to it.
    std::string released;
    {
        shared_handle_list list;
        std::function<void(int)> add_generation = [&](int generation) {
            // generation is copied because the parameter is gone when the release runs. The list
            // and add_generation are taken by reference and must still exist whenever a release
            // adds to the list.
            list.add(std::make_shared<releasing>([&, generation] {
                released += " " + std::to_string(generation);
                // Generation 0 adds 1 while it is being released, 1 adds 2 and 2 adds 3.
                // Generation 3 adds nothing, which bounds the chain and lets clear finish with an
                // empty list.
                if (generation < 3) {
                    add_generation(generation + 1);
                }
            }));
        };
        add_generation(0);
        {
            // clear runs on another thread, so a deadlock shows as a missed time limit and a
            // failed assertion.
            test_support::background_call clearing([&] { list.clear(); });
            ASSERT_TRUE(clearing.finished_within(5000)) << "a release that adds to the list must not deadlock";
        }
        EXPECT_EQ(list.size(), 0u);
        // add_generation is destroyed before the list, being declared after it. Generation 3 does
        // not call it any more, so the list's destructor can release this handle without touching
        // a dead function.
        add_generation(3);
    }
    EXPECT_EQ(released, " 0 1 2 3 3") << "the destructor clears too";
}

} // namespace zel::mi::module_tests
