#pragma once
// Windows' accessibility annotation service (CLSID_AccPropServices) played
// back: Wine has the service but implements none of its annotations, so while
// a RecordedAnnotations lives the process's own requests for the service get
// one that records the names it is asked to give, and takes back. Made and
// used on the thread that makes the windows.

#include <windows.h>

#include <oleacc.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cardwin32test {

class RecordedAnnotations {
public:
    RecordedAnnotations();
    ~RecordedAnnotations();
    RecordedAnnotations(const RecordedAnnotations&) = delete;
    RecordedAnnotations& operator=(const RecordedAnnotations&) = delete;

    // The name each window's client object was given last and not taken
    // back (OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME); any other request
    // is kept in `otherRequests`.
    std::map<HWND, std::wstring> names;
    // The windows whose names were taken back, in order.
    std::vector<HWND> clearedNames;
    int otherRequests = 0;

    class Service;

private:
    std::unique_ptr<Service> service_;
    DWORD registration_ = 0;
};

} // namespace cardwin32test
