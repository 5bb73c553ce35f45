/*
 * Plays back the accessibility annotation service with a recorder: the constructor joins a
 * single-threaded COM apartment and registers one Service object as the class factory for
 * CLSID_AccPropServices, and the destructor revokes it before leaving the apartment. Each instance
 * the factory makes is that same object, reached through QueryInterface. Only setting or clearing
 * the name of a window's client object changes `names` and `clearedNames` on the owning
 * RecordedAnnotations. Every other call, or a call of another shape, adds one to `otherRequests`
 * and returns E_NOTIMPL.
 */
#include "tests/win32/RecordedAnnotations.h"

#include <stdexcept>

namespace cardwin32test {

// The service and its class factory in one object, owned by the recorder;
// COM's reference counts do not decide its life.
class RecordedAnnotations::Service final : public IAccPropServices, public IClassFactory {
public:
    // Keeps a reference to the recorder that owns this object through its unique_ptr, so the
    // reference lasts as long as the service.
    explicit Service(RecordedAnnotations& record) : record_(record) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // IUnknown and IAccPropServices both resolve to the same base pointer, so identity
        // comparisons made through IUnknown find one object.
        if (iid == IID_IUnknown || iid == IID_IAccPropServices) {
            *object = static_cast<IAccPropServices*>(this);
        } else if (iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // The counts are fixed and Release never frees anything; the recorder's unique_ptr ends the
    // object's life.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IClassFactory
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        // Aggregation is refused.
        if (outer) return CLASS_E_NOAGGREGATION;
        // An instance is this object itself; for example, a request for IID_IAccPropServices
        // returns the IAccPropServices base of this same Service.
        return QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    // IAccPropServices: the names of windows' client objects recorded.
    HRESULT STDMETHODCALLTYPE SetHwndPropStr(HWND window, DWORD object, DWORD child, MSAAPROPID property,
                                             LPCWSTR text) override {
        // A name for any object other than the window's client, or a null text, is counted as
        // another request and nothing is stored.
        if (!isClientName(object, child, property) || !text) return other();
        // A second name for the same window replaces the first, so the map holds the last one
        // given.
        record_.names[window] = text;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ClearHwndProps(HWND window, DWORD object, DWORD child, const MSAAPROPID* properties,
                                             int count) override {
        // The count is tested first, so `properties[0]` is read only when exactly one property is
        // named; clearing two properties at once counts as another request.
        if (count != 1 || !isClientName(object, child, properties[0])) return other();
        // The clear is recorded even if no name was stored, so `clearedNames` can hold a window
        // twice.
        record_.names.erase(window);
        record_.clearedNames.push_back(window);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPropValue(const BYTE*, DWORD, MSAAPROPID, VARIANT) override { return other(); }
    HRESULT STDMETHODCALLTYPE SetPropServer(const BYTE*, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                            AnnoScope) override {
        return other();
    }
    HRESULT STDMETHODCALLTYPE ClearProps(const BYTE*, DWORD, const MSAAPROPID*, int) override { return other(); }
    HRESULT STDMETHODCALLTYPE SetHwndProp(HWND, DWORD, DWORD, MSAAPROPID, VARIANT) override { return other(); }
    HRESULT STDMETHODCALLTYPE SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                                AnnoScope) override {
        return other();
    }
    HRESULT STDMETHODCALLTYPE ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE**, DWORD*) override {
        return other();
    }
    HRESULT STDMETHODCALLTYPE DecomposeHwndIdentityString(const BYTE*, DWORD, HWND*, DWORD*, DWORD*) override {
        return other();
    }
    HRESULT STDMETHODCALLTYPE SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override { return other(); }
    HRESULT STDMETHODCALLTYPE SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override { return other(); }
    HRESULT STDMETHODCALLTYPE SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                                 AnnoScope) override {
        return other();
    }
    HRESULT STDMETHODCALLTYPE ClearHmenuProps(HMENU, DWORD, const MSAAPROPID*, int) override { return other(); }
    HRESULT STDMETHODCALLTYPE ComposeHmenuIdentityString(HMENU, DWORD, BYTE**, DWORD*) override { return other(); }
    HRESULT STDMETHODCALLTYPE DecomposeHmenuIdentityString(const BYTE*, DWORD, HMENU*, DWORD*) override {
        return other();
    }

private:
    static bool isClientName(DWORD object, DWORD child, const MSAAPROPID& property) {
        // OBJID_CLIENT is a negative LONG and is cast so it compares with the DWORD the caller
        // passed.
        return object == static_cast<DWORD>(OBJID_CLIENT) && child == CHILDID_SELF && property == PROPID_ACC_NAME;
    }
    HRESULT other() {
        ++record_.otherRequests;
        return E_NOTIMPL;
    }

    RecordedAnnotations& record_;
};

RecordedAnnotations::RecordedAnnotations() : service_(std::make_unique<Service>(*this)) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // REGCLS_MULTIPLEUSE lets every creation request in the process use this factory for as long
    // as the registration lasts; failure throws instead of leaving the real service in place.
    if (FAILED(CoRegisterClassObject(CLSID_AccPropServices, static_cast<IClassFactory*>(service_.get()),
                                     CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &registration_)))
        throw std::runtime_error("the annotation service could not be played back");
}

RecordedAnnotations::~RecordedAnnotations() {
    // Revoked before CoUninitialize, reversing the order of the constructor.
    CoRevokeClassObject(registration_);
    CoUninitialize();
}

} // namespace cardwin32test
