#pragma once

// Where the test-side stand-ins and the tests that drive them meet: values below
// HKEY_CURRENT_USER. A program that COM or the shell starts does not inherit the test's
// environment, but it reads the same user's registry.
namespace qn::tools {

// The ELO client simulator: "Scenario" names the scenario file, "CallLog" the call log.
inline constexpr const wchar_t* kEloSimKey = L"Software\\Quillon Test\\EloSim";
inline constexpr const wchar_t* kScenarioValue = L"Scenario";
inline constexpr const wchar_t* kCallLogValue = L"CallLog";
// A local server blocked by its scenario waits for this event (manual reset), which
// the test sets to end it: a server ended from outside would stay registered with COM.
inline constexpr const wchar_t* kEloSimEndEvent = L"Local\\QuillonEloSimEnd";

// The recording browser: "Log" names the file each start appends a line to; the
// commands it replaced in the classes root are kept here until it is unregistered.
inline constexpr const wchar_t* kBrowserKey = L"Software\\Quillon Test\\Browser";
inline constexpr const wchar_t* kBrowserLogValue = L"Log";

// The Internet Explorer stand-in windows: "Ready" becomes "ready" once the windows exist;
// "Closed", written when the stand-in ends, says which windows a WM_CLOSE reached
// ("closed=IEFrame") or "closed=none".
inline constexpr const wchar_t* kIeWindowsKey = L"Software\\Quillon Test\\IEWindows";
inline constexpr const wchar_t* kReadyValue = L"Ready";
inline constexpr const wchar_t* kClosedValue = L"Closed";

}  // namespace qn::tools
