// String objects of the GDI stand-in and the glyph data of font objects.
#include <map>
#include <mutex>
#include <set>

#include "vnplat/gdi.h"

namespace {

// Ties one font to the callback that supplies its glyphs. The last member gives FONTOBJ_cGetGlyphs
// storage it can point its caller at after returning, so each successful request for the same font
// overwrites the previous answer.
struct GlyphHook {
    vn::GlyphSource source = nullptr;
    void* context = nullptr;
    GLYPHDATA last{};
};

struct TextState {
    std::mutex lock;
    std::set<vn::GdiString*> strings;
    std::map<FONTOBJ*, GlyphHook> hooks;
    std::map<FONTOBJ*, std::pair<const BYTE*, ULONG>> files;
};

// Allocated on the heap and never deleted, so a GdiString destroyed during static teardown can
// still take the lock and unregister itself.
TextState& State() {
    static TextState* s = new TextState;  // lives to process exit
    return *s;
}

// Uses the pointer only as a lookup key and never reads through it, so a STROBJ that belongs to no
// live GdiString gives null. The lock ends on return, so the caller must keep the string alive
// while using the result.
vn::GdiString* Owner(STROBJ* str) {
    if (str == nullptr) return nullptr;
    TextState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    // The STROBJ is the owner's first member.
    auto* owner = reinterpret_cast<vn::GdiString*>(str);
    return s.strings.count(owner) != 0 ? owner : nullptr;
}

}  // namespace

namespace vn {

GdiString::GdiString(std::u16string text, std::vector<HGLYPH> glyphs, std::vector<POINTL> positions, FLONG accel,
                     ULONG charInc, ULONG batch, DWORD codePage)
    : text_(std::move(text)), batch_(batch), codePage_(codePage) {
    const size_t n = glyphs.size();
    pos_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        pos_[i].hg = glyphs[i];
        pos_[i].pgdf = nullptr;
        pos_[i].ptl = i < positions.size() ? positions[i] : POINTL{0, 0};
    }
    // Cuts or pads the text with spaces to one character a glyph. This must come before
    // text_.data() is taken below, since resizing may move the buffer.
    text_.resize(n, u' ');
    so_.cGlyphs = static_cast<ULONG>(n);
    so_.flAccel = accel;
    so_.ulCharInc = charInc;
    // Positions are exposed directly only when the string is a single batch. With a batch size
    // set, pgp stays null and a reader has to go through STROBJ_bEnum.
    so_.pgp = batch_ == 0 && n != 0 ? pos_.data() : nullptr;
    so_.pwszOrg = text_.data();
    if (n != 0) {
        // Bounds of the glyph origins, not of the ink: origins (10,20) and (30,20) give left 10,
        // right 30 and top and bottom both 20.
        RECTL r{pos_[0].ptl.x, pos_[0].ptl.y, pos_[0].ptl.x, pos_[0].ptl.y};
        for (const GLYPHPOS& p : pos_) {
            if (p.ptl.x < r.left) r.left = p.ptl.x;
            if (p.ptl.x > r.right) r.right = p.ptl.x;
            if (p.ptl.y < r.top) r.top = p.ptl.y;
            if (p.ptl.y > r.bottom) r.bottom = p.ptl.y;
        }
        so_.rclBkGround = r;
    }
    TextState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.strings.insert(this);
}

GdiString::~GdiString() {
    TextState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.strings.erase(this);
}

void GdiSetGlyphSource(FONTOBJ* font, GlyphSource source, void* context) {
    TextState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    if (source == nullptr) {
        s.hooks.erase(font);
        return;
    }
    GlyphHook& h = s.hooks[font];
    h.source = source;
    h.context = context;
}

void GdiSetTrueTypeFile(FONTOBJ* font, const BYTE* data, ULONG size) {
    TextState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    // Only the pointer and size are kept, so the caller must hold the bytes until the entry is
    // cleared with null.
    if (data == nullptr) s.files.erase(font);
    else s.files[font] = {data, size};
}

size_t GdiLiveStrings() {
    TextState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.strings.size();
}

}  // namespace vn

void STROBJ_vEnumStart(STROBJ* str) {
    vn::GdiString* o = Owner(str);
    if (o != nullptr) o->next_ = 0;
}

// TRUE means more glyphs follow, so the last batch arrives with FALSE and a nonzero count. Five
// glyphs in batches of two give 2 TRUE, 2 TRUE, 1 FALSE; a further call gives 0 and FALSE until
// STROBJ_vEnumStart rewinds.
BOOL STROBJ_bEnum(STROBJ* str, ULONG* count, GLYPHPOS** positions) {
    vn::GdiString* o = Owner(str);
    if (count != nullptr) *count = 0;
    if (positions != nullptr) *positions = nullptr;
    if (o == nullptr || count == nullptr || positions == nullptr) return FALSE;
    ++o->batches_;
    const size_t n = o->pos_.size();
    const size_t step = o->batch_ == 0 ? n : o->batch_;
    if (o->next_ >= n) return FALSE;
    const size_t take = n - o->next_ < step ? n - o->next_ : step;
    *count = static_cast<ULONG>(take);
    *positions = o->pos_.data() + o->next_;
    o->next_ += take;
    return o->next_ < n ? TRUE : FALSE;
}

DWORD STROBJ_dwGetCodePage(STROBJ* str) {
    vn::GdiString* o = Owner(str);
    return o != nullptr ? o->codePage_ : 0;
}

ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG, ULONG count, HGLYPH* handles, void** glyph) {
    if (glyph != nullptr) *glyph = nullptr;
    if (font == nullptr || count != 1 || handles == nullptr || glyph == nullptr) return 0;
    vn::GlyphSource source = nullptr;
    void* context = nullptr;
    GLYPHDATA* slot = nullptr;
    {
        TextState& s = State();
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.hooks.find(font);
        if (it == s.hooks.end()) return 0;
        source = it->second.source;
        context = it->second.context;
        slot = &it->second.last;
    }
    GLYPHDATA data{};
    // The callback runs with the lock released, since it may take locks of its own or call back
    // into this module, whose mutex is not recursive. The slot pointer survives other fonts being
    // added because map nodes do not move, but the font's hook must stay set until the caller is
    // done with the glyph.
    if (!source(font, handles[0], &data, context)) return 0;
    *slot = data;
    *glyph = slot;
    return 1;
}

LPVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, ULONG* size) {
    if (size != nullptr) *size = 0;
    if (font == nullptr) return nullptr;
    TextState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.files.find(font);
    if (it == s.files.end()) return nullptr;
    if (size != nullptr) *size = it->second.second;
    return const_cast<BYTE*>(it->second.first);
}
