// Data-object parser, shared by both encodings.
//
//   file      := (template | object | reference | stray '}')*
//   object    := TemplateName [objectName] '{' [GUID] members (object | reference)* '}'
//   reference := '{' (name [GUID] | GUID) '}'
//
// Members are read by the layout of the standard template the object's name matches
// (case-insensitively); separators between values are not checked. Objects the mesh
// loader does not use are skipped by brace matching, whatever their template. Every
// named object records where it starts, so a reference re-reads the object it names
// in place. Rules for references:
//   - a reference may only name an object that is complete before it; one that names
//     an object still open (itself or a parent) is cyclic: ParseError;
//   - a reference resolves to the first object of that name (or GUID) whose template
//     fits the place: a Material in a material list, a Frame or Mesh in a frame. Real
//     exporters give a Material, a Frame and a Mesh one name; the material list means
//     the Material;
//   - a name that matches nothing that fits is ignored (in a material list the material
//     is then missing, which the builder reports);
//   - re-reading is charged against a budget of a few times the body size, so nested
//     references cannot blow up the work.
#include "parser.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binary_reader.h"
#include "builder.h"
#include "text_reader.h"

namespace xfile::detail {

namespace {

enum class Kind : uint8_t {
    Unknown,
    Mesh,
    Frame,
    FrameTransformMatrix,
    MeshNormals,
    MeshTextureCoords,
    MeshVertexColors,
    MeshMaterialList,
    Material,
    TextureFilename,
    DeclData,
    FVFData,
};

// Where an object appears decides which of its children are read.
enum class Ctx : uint8_t { Top, Frame, Mesh, MaterialList, Material, None };

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

Kind Classify(std::string_view name) {
    static const struct {
        const char* name;
        Kind kind;
    } kKinds[] = {
        {"Mesh", Kind::Mesh},
        {"Frame", Kind::Frame},
        {"FrameTransformMatrix", Kind::FrameTransformMatrix},
        {"MeshNormals", Kind::MeshNormals},
        {"MeshTextureCoords", Kind::MeshTextureCoords},
        {"MeshVertexColors", Kind::MeshVertexColors},
        {"MeshMaterialList", Kind::MeshMaterialList},
        {"Material", Kind::Material},
        {"TextureFilename", Kind::TextureFilename},
        {"DeclData", Kind::DeclData},
        {"FVFData", Kind::FVFData},
    };
    for (const auto& k : kKinds)
        if (EqualsNoCase(name, k.name)) return k.kind;
    return Kind::Unknown;
}

bool Accepts(Ctx ctx, Kind k) {
    switch (ctx) {
        case Ctx::Top:
            return k == Kind::Mesh || k == Kind::Frame;
        case Ctx::Frame:
            return k == Kind::Mesh || k == Kind::Frame || k == Kind::FrameTransformMatrix;
        case Ctx::Mesh:
            return k == Kind::MeshNormals || k == Kind::MeshTextureCoords ||
                   k == Kind::MeshVertexColors || k == Kind::MeshMaterialList ||
                   k == Kind::DeclData || k == Kind::FVFData;
        case Ctx::MaterialList:
            return k == Kind::Material;
        case Ctx::Material:
            return k == Kind::TextureFilename;
        case Ctx::None:
            return false;
    }
    return false;
}

struct FrameState {
    bool hasMatrix = false;
    float matrix[16];
};

// What the children of the current object are read into.
struct ChildSink {
    RawMesh* mesh = nullptr;
    Material* material = nullptr;
    FrameState* frame = nullptr;
};

// D3DXCOLOR-style conversion: clamp to [0, 1], scale to 255, round.
uint32_t PackColor(const float rgba[4]) {
    auto channel = [](float c) -> uint32_t {
        if (!(c > 0.0f)) return 0;
        if (c >= 1.0f) return 255;
        return uint32_t(c * 255.0f + 0.5f);
    };
    return channel(rgba[3]) << 24 | channel(rgba[0]) << 16 | channel(rgba[1]) << 8 |
           channel(rgba[2]);
}

constexpr size_t kNoEntry = ~size_t(0);

// DWORDs per element of each D3DDECLTYPE (FLOAT1 ... FLOAT16_4, UNUSED); -1 past the end.
int DeclTypeDwords(uint32_t type) {
    static constexpr int8_t kSizes[] = {1, 2, 3, 4, 1, 1, 1, 2, 1, 1, 2, 1, 2, 1, 1, 1, 2, 0};
    return type < sizeof kSizes ? kSizes[type] : -1;
}

constexpr uint32_t kDeclFloat2 = 1, kDeclFloat3 = 2;
constexpr uint32_t kUsageNormal = 3, kUsageTexcoord = 5;

// Record layout of an FVF code, in the order the parts are stored: position (XYZ,
// XYZRHW, XYZB1..5, XYZW), normal, point size, diffuse, specular, then the texture sets,
// each 2, 3, 4 or 1 floats by its two TEXCOORDSIZE bits.
void FvfLayout(uint32_t fvf, VertexDataBlock* b) {
    uint32_t at = 0;
    switch (fvf & 0x400Eu) {
        case 0x000:
            break;
        case 0x002:
            at = 3;
            break;
        case 0x004:
        case 0x006:
        case 0x4002:
            at = 4;
            break;
        case 0x008:
            at = 5;
            break;
        case 0x00A:
            at = 6;
            break;
        case 0x00C:
            at = 7;
            break;
        case 0x00E:
            at = 8;
            break;
        default:
            b->layoutKnown = false;
            break;
    }
    if (fvf & 0x010u) {
        b->hasNormal = true;
        b->normalAt = at;
        at += 3;
    }
    at += (fvf & 0x020u ? 1 : 0) + (fvf & 0x040u ? 1 : 0) + (fvf & 0x080u ? 1 : 0);
    const uint32_t sets = (fvf >> 8) & 0xFu;
    if (sets > 8) b->layoutKnown = false;
    for (uint32_t i = 0; i < sets && i < 8; ++i) {
        static constexpr uint32_t kFloats[4] = {2, 3, 4, 1};
        const uint32_t n = kFloats[(fvf >> (16 + 2 * i)) & 3u];
        if (i == 0 && n == 2) {
            b->hasTexcoord = true;
            b->texcoordAt = at;
        }
        at += n;
    }
    b->stride = at;
}

template <class R>
class Parser {
public:
    Parser(R& reader, size_t base, const Limits& limits, Diag* diag, Mesh* out)
        : r_(reader),
          base_(base),
          limits_(limits),
          diag_(diag),
          out_(out),
          builder_(out, limits, diag),
          budget_(4 * reader.Remaining() + (size_t(1) << 20)) {}

    Error Run() {
        for (;;) {
            switch (r_.Peek()) {
                case Item::End:
                    return builder_.Finish(base_ + r_.Tell());
                case Item::Template:
                    XF_TRY(r_.SkipTemplate());
                    break;
                case Item::Name:
                    XF_TRY(ParseObject(Ctx::Top, ChildSink{}));
                    break;
                case Item::OBrace:
                    XF_TRY(ParseReference(Ctx::None, ChildSink{}));
                    break;
                case Item::CBrace:
                    // Exporters write one '}' too many between or after top-level objects.
                    diag_->Warn("stray '}' at the top level skipped", base_ + r_.Tell());
                    XF_TRY(r_.ExpectCBrace());
                    break;
                default:
                    return r_.Fail(Error::ParseError, "unexpected value at top level");
            }
        }
    }

private:
    struct Entry {
        size_t start, end;  // end is 0 while the object is still open
        Kind kind;
        size_t nextSameName = kNoEntry, nextSameGuid = kNoEntry;  // later namesakes
    };
    struct Chain {
        size_t first, last;  // the entries of one name or GUID, in file order
    };

    template <class Map, class Key>
    void Link(Map& map, const Key& key, size_t id, size_t Entry::*next) {
        auto [it, added] = map.try_emplace(key, Chain{id, id});
        if (added) return;
        entries_[it->second.last].*next = id;
        it->second.last = id;
    }

    // The first entry of a chain whose template fits ctx.
    template <class Map, class Key>
    size_t Resolve(const Map& map, const Key& key, Ctx ctx, size_t Entry::*next) const {
        auto it = map.find(key);
        if (it == map.end()) return kNoEntry;
        for (size_t id = it->second.first; id != kNoEntry; id = entries_[id].*next)
            if (Accepts(ctx, entries_[id].kind)) return id;
        return kNoEntry;
    }

    // Guards a count read from the file: n items of perItem values each must fit in what
    // is left of the input before anything is sized from it.
    Error CheckCount(uint64_t n, uint64_t perItem) {
        if (n * perItem > r_.Remaining() / R::kMinValueBytes)
            return r_.Fail(R::kTruncated, "count larger than the data that follows");
        return Error::Ok;
    }

    size_t Register(std::string_view name, const Guid* guid, size_t start, Kind kind) {
        if (replaying_ > 0 || (name.empty() && !guid)) return kNoEntry;
        const size_t id = entries_.size();
        entries_.push_back(Entry{start, 0, kind});
        if (!name.empty()) Link(byName_, name, id, &Entry::nextSameName);
        if (guid) Link(byGuid_, *guid, id, &Entry::nextSameGuid);
        return id;
    }

    Error ParseObject(Ctx ctx, ChildSink t) {
        const size_t start = r_.Tell();
        std::string_view type, name;
        XF_TRY(r_.ReadName(&type));
        XF_TRY(r_.ReadObjectName(&name));
        XF_TRY(r_.ExpectOBrace());
        Guid guid;
        bool hasGuid = false;
        if (r_.Peek() == Item::Guid) {
            XF_TRY(r_.ReadGuid(&guid));
            hasGuid = true;
        }
        const Kind kind = Classify(type);
        const size_t entry = Register(name, hasGuid ? &guid : nullptr, start, kind);
        if (depth_ >= limits_.maxDepth)
            return r_.Fail(Error::ParseError, "objects nested too deeply");
        ++depth_;
        const bool accepted = Accepts(ctx, kind);
        if (kind == Kind::Unknown && replaying_ == 0) CountSkipped(type);
        const int32_t parent = parentNode_;
        if (accepted && (kind == Kind::Frame || kind == Kind::Mesh)) {
            out_->nodes.push_back(Mesh::Node{std::string(name), kind == Kind::Frame, parent});
            if (kind == Kind::Frame) parentNode_ = int32_t(out_->nodes.size() - 1);
        }
        const Error e =
            accepted ? ParseBody(kind, t, start) : r_.SkipBody(limits_.maxDepth - depth_ + 1);
        parentNode_ = parent;
        --depth_;
        if (e != Error::Ok) return e;
        if (entry != kNoEntry) entries_[entry].end = r_.Tell();
        return Error::Ok;
    }

    Error ParseReference(Ctx ctx, ChildSink t) {
        XF_TRY(r_.ExpectOBrace());
        std::string_view name;
        Guid guid;
        bool hasGuid = false;
        const Item first = r_.Peek();
        if (first != Item::Guid && first != Item::CBrace) XF_TRY(r_.ReadName(&name));
        if (r_.Peek() == Item::Guid) {
            XF_TRY(r_.ReadGuid(&guid));
            hasGuid = true;
        }
        if (name.empty() && !hasGuid) return r_.Fail(Error::ParseError, "empty reference");
        XF_TRY(r_.ExpectCBrace());

        size_t id = kNoEntry;
        if (!name.empty()) id = Resolve(byName_, name, ctx, &Entry::nextSameName);
        if (id == kNoEntry && hasGuid) id = Resolve(byGuid_, guid, ctx, &Entry::nextSameGuid);
        if (id == kNoEntry) return Error::Ok;  // dangling, or nothing that fits: ignored
        const Entry e = entries_[id];
        if (e.end == 0) return r_.Fail(Error::ParseError, "cyclic reference");
        const size_t cost = e.end - e.start;
        if (cost > budget_) return r_.Fail(Error::ParseError, "references expand too far");
        budget_ -= cost;

        const size_t resume = r_.Tell();
        r_.Seek(e.start);
        ++replaying_;
        const Error err = ParseObject(ctx, t);
        --replaying_;
        if (err != Error::Ok) return err;
        r_.Seek(resume);
        return Error::Ok;
    }

    // Child objects and references up to and including the closing brace.
    Error ParseChildren(Ctx ctx, ChildSink t) {
        for (;;) {
            switch (r_.Peek()) {
                case Item::CBrace:
                    return r_.ExpectCBrace();
                case Item::Name:
                    XF_TRY(ParseObject(ctx, t));
                    break;
                case Item::OBrace:
                    XF_TRY(ParseReference(ctx, t));
                    break;
                case Item::Template:
                    XF_TRY(r_.SkipTemplate());
                    break;
                case Item::End:
                    return r_.Fail(R::kTruncated, "file ends inside an object");
                default:
                    return r_.Fail(Error::ParseError,
                                   "unexpected value after the members of an object");
            }
        }
    }

    Error Skip() { return r_.SkipBody(limits_.maxDepth - depth_ + 1); }

    // Objects of templates the loader does not read, by name in order of first appearance.
    void CountSkipped(std::string_view type) {
        auto [it, added] = skippedAt_.try_emplace(type, out_->skipped.size());
        if (added) out_->skipped.emplace_back(std::string(type), 0);
        ++out_->skipped[it->second].second;
    }

    Error ParseBody(Kind kind, ChildSink t, size_t start) {
        switch (kind) {
            case Kind::Frame:
                return ParseFrame();
            case Kind::FrameTransformMatrix:
                return ParseFrameTransformMatrix(t.frame);
            case Kind::Mesh:
                return ParseMesh(start);
            case Kind::MeshNormals:
                return t.mesh->hasNormals ? Skip() : ParseMeshNormals(t.mesh);
            case Kind::MeshTextureCoords:
                return t.mesh->hasTexcoords ? Skip() : ParseTextureCoords(t.mesh);
            case Kind::MeshVertexColors:
                return t.mesh->hasColors ? Skip() : ParseVertexColors(t.mesh);
            case Kind::MeshMaterialList:
                return t.mesh->hasMaterialList ? Skip() : ParseMaterialList(t.mesh);
            case Kind::Material:
                return ParseMaterial(t.mesh);
            case Kind::TextureFilename:
                return ParseTextureFilename(t.material);
            case Kind::DeclData:
                return ParseDeclData(t.mesh, start);
            case Kind::FVFData:
                return ParseFvfData(t.mesh, start);
            case Kind::Unknown:
                break;
        }
        return Skip();
    }

    // Frame: children only. Its matrix applies to every vertex the frame and its child
    // frames produce, wherever the FrameTransformMatrix sits among the children; child
    // frames apply theirs first, so a vertex ends up as v * M_child * ... * M_root.
    Error ParseFrame() {
        const size_t first = builder_.VertexCount();
        FrameState frame;
        ChildSink t;
        t.frame = &frame;
        XF_TRY(ParseChildren(Ctx::Frame, t));
        if (frame.hasMatrix) builder_.Transform(first, frame.matrix);
        return Error::Ok;
    }

    // FrameTransformMatrix { Matrix4x4 frameMatrix; }: 16 floats, _11 _12 ... _44. The
    // first one in a frame counts.
    Error ParseFrameTransformMatrix(FrameState* frame) {
        float m[16];
        XF_TRY(r_.ReadFloats(m, 16));
        if (!frame->hasMatrix) {
            frame->hasMatrix = true;
            std::copy(m, m + 16, frame->matrix);
        }
        return ParseChildren(Ctx::None, ChildSink{});
    }

    // faces := nFaces; (n; index{n})*   with every index < limit
    Error ReadFaces(uint32_t limit, std::vector<uint32_t>* sizes, std::vector<uint32_t>* corners,
                    const char* outOfRange) {
        uint32_t nFaces = 0;
        XF_TRY(r_.ReadUInt(&nFaces));
        XF_TRY(CheckCount(nFaces, 1));
        sizes->reserve(nFaces);
        if (uint64_t(nFaces) * 4 <= r_.Remaining() / R::kMinValueBytes)
            corners->reserve(size_t(nFaces) * 3);
        for (uint32_t f = 0; f < nFaces; ++f) {
            uint32_t n = 0;
            XF_TRY(r_.ReadUInt(&n));
            XF_TRY(CheckCount(n, 1));
            sizes->push_back(n);
            const size_t first = corners->size();
            corners->resize(first + n);
            uint32_t* c = corners->data() + first;
            XF_TRY(r_.ReadUInts(c, n));
            for (uint32_t k = 0; k < n; ++k)
                if (c[k] >= limit) return r_.Fail(Error::InvalidData, outOfRange);
        }
        return Error::Ok;
    }

    // Mesh { DWORD nVertices; Vector vertices[nVertices]; DWORD nFaces;
    //        MeshFace faces[nFaces]; [children] }
    Error ParseMesh(size_t start) {
        RawMesh& m = mesh_;
        m.Clear();
        XF_TRY(r_.ReadUInt(&m.nVertices));
        XF_TRY(CheckCount(m.nVertices, 3));
        if (m.nVertices > limits_.maxVertices)
            return r_.Fail(Error::OutOfMemory, "too many vertices");
        m.positions.resize(size_t(m.nVertices) * 3);
        XF_TRY(r_.ReadFloats(m.positions.data(), m.positions.size()));
        XF_TRY(ReadFaces(m.nVertices, &m.faceSizes, &m.corners, "vertex index out of range"));
        ChildSink t;
        t.mesh = &m;
        XF_TRY(ParseChildren(Ctx::Mesh, t));
        XF_TRY(TakeVertexData(&m, diag_));
        return builder_.Append(m, base_ + start);
    }

    // MeshNormals { DWORD nNormals; Vector normals[nNormals]; DWORD nFaceNormals;
    //               MeshFace faceNormals[nFaceNormals]; }
    Error ParseMeshNormals(RawMesh* m) {
        uint32_t n = 0;
        XF_TRY(r_.ReadUInt(&n));
        XF_TRY(CheckCount(n, 3));
        m->normals.resize(size_t(n) * 3);
        XF_TRY(r_.ReadFloats(m->normals.data(), m->normals.size()));
        XF_TRY(ReadFaces(n, &m->normalFaceSizes, &m->normalCorners, "normal index out of range"));
        m->hasNormals = true;
        return ParseChildren(Ctx::None, ChildSink{});
    }

    // MeshTextureCoords { DWORD nTextureCoords; Coords2d textureCoords[nTextureCoords]; }
    Error ParseTextureCoords(RawMesh* m) {
        uint32_t n = 0;
        XF_TRY(r_.ReadUInt(&n));
        XF_TRY(CheckCount(n, 2));
        m->texcoords.resize(size_t(n) * 2);
        XF_TRY(r_.ReadFloats(m->texcoords.data(), m->texcoords.size()));
        m->hasTexcoords = true;
        return ParseChildren(Ctx::None, ChildSink{});
    }

    // MeshVertexColors { DWORD nVertexColors; IndexedColor vertexColors[nVertexColors]; }
    // IndexedColor { DWORD index; ColorRGBA indexColor; }. Vertices not named stay white.
    Error ParseVertexColors(RawMesh* m) {
        uint32_t n = 0;
        XF_TRY(r_.ReadUInt(&n));
        XF_TRY(CheckCount(n, 5));
        m->colors.assign(m->nVertices, 0xFFFFFFFFu);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v = 0;
            float rgba[4];
            XF_TRY(r_.ReadUInt(&v));
            XF_TRY(r_.ReadFloats(rgba, 4));
            if (v >= m->nVertices)
                return r_.Fail(Error::InvalidData, "vertex colour index out of range");
            m->colors[v] = PackColor(rgba);
        }
        m->hasColors = true;
        return ParseChildren(Ctx::None, ChildSink{});
    }

    // DeclData { DWORD nElements; VertexElement Elements[nElements]; DWORD nDWords;
    //            DWORD data[nDWords]; }   VertexElement { DWORD Type, Method, Usage, UsageIndex; }
    // Records are the elements back to back, in order. Kept only when it holds a normal
    // (NORMAL 0, FLOAT3) or texture coordinates (TEXCOORD 0, FLOAT2).
    Error ParseDeclData(RawMesh* m, size_t start) {
        uint32_t n = 0;
        XF_TRY(r_.ReadUInt(&n));
        XF_TRY(CheckCount(n, 4));
        VertexDataBlock b;
        b.kind = "DeclData";
        b.offset = base_ + start;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t e[4];
            XF_TRY(r_.ReadUInts(e, 4));
            const uint32_t type = e[0], usage = e[2], usageIndex = e[3];
            if (usageIndex == 0 && usage == kUsageNormal && type == kDeclFloat3 && !b.hasNormal) {
                b.hasNormal = true;
                b.normalAt = b.stride;
            }
            if (usageIndex == 0 && usage == kUsageTexcoord && type == kDeclFloat2 &&
                !b.hasTexcoord) {
                b.hasTexcoord = true;
                b.texcoordAt = b.stride;
            }
            const int size = DeclTypeDwords(type);
            if (size < 0) b.layoutKnown = false;
            if (b.layoutKnown) b.stride += uint32_t(size);
        }
        return ReadVertexWords(m, std::move(b));
    }

    // FVFData { DWORD dwFVF; DWORD nDWords; DWORD data[nDWords]; }: records laid out by
    // the FVF code.
    Error ParseFvfData(RawMesh* m, size_t start) {
        uint32_t fvf = 0;
        XF_TRY(r_.ReadUInt(&fvf));
        VertexDataBlock b;
        b.kind = "FVFData";
        b.offset = base_ + start;
        FvfLayout(fvf, &b);
        return ReadVertexWords(m, std::move(b));
    }

    // The nDWords and data members shared by DeclData and FVFData, then the end of the object.
    Error ReadVertexWords(RawMesh* m, VertexDataBlock b) {
        uint32_t n = 0;
        XF_TRY(r_.ReadUInt(&n));
        XF_TRY(CheckCount(n, 1));
        b.words.resize(n);
        XF_TRY(r_.ReadUInts(b.words.data(), n));
        if (b.hasNormal || b.hasTexcoord) m->vertexData.push_back(std::move(b));
        return ParseChildren(Ctx::None, ChildSink{});
    }

    // MeshMaterialList { DWORD nMaterials; DWORD nFaceIndexes;
    //                    DWORD faceIndexes[nFaceIndexes]; [Material objects or references] }
    Error ParseMaterialList(RawMesh* m) {
        XF_TRY(r_.ReadUInt(&m->nMaterials));
        uint32_t n = 0;
        XF_TRY(r_.ReadUInt(&n));
        XF_TRY(CheckCount(n, 1));
        m->faceMaterials.resize(n);
        XF_TRY(r_.ReadUInts(m->faceMaterials.data(), n));
        m->hasMaterialList = true;
        ChildSink t;
        t.mesh = m;
        return ParseChildren(Ctx::MaterialList, t);
    }

    // Material { ColorRGBA faceColor; FLOAT power; ColorRGB specularColor;
    //            ColorRGB emissiveColor; [TextureFilename] }
    // Materials past nMaterials are read and dropped.
    Error ParseMaterial(RawMesh* m) {
        float v[11];
        XF_TRY(r_.ReadFloats(v, 11));
        Material mat{};
        std::copy(v, v + 4, mat.diffuse);
        mat.power = v[4];
        std::copy(v + 5, v + 8, mat.specular);
        std::copy(v + 8, v + 11, mat.emissive);
        ChildSink t;
        t.material = &mat;
        XF_TRY(ParseChildren(Ctx::Material, t));
        if (m->materials.size() < m->nMaterials) m->materials.push_back(std::move(mat));
        return Error::Ok;
    }

    // TextureFilename { STRING filename; }: the first one in a material counts.
    Error ParseTextureFilename(Material* mat) {
        std::string name;
        XF_TRY(r_.ReadString(&name));
        if (!mat->hasTexture) {
            mat->hasTexture = true;
            mat->textureName = std::move(name);
        }
        return ParseChildren(Ctx::None, ChildSink{});
    }

    R& r_;
    size_t base_;
    const Limits& limits_;
    Diag* diag_;
    Mesh* out_;
    Builder builder_;
    size_t budget_;
    unsigned depth_ = 0;
    unsigned replaying_ = 0;
    RawMesh mesh_;  // one Mesh is read at a time: a Mesh never contains another
    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, Chain> byName_;
    std::unordered_map<Guid, Chain, GuidHash> byGuid_;
    std::unordered_map<std::string_view, size_t> skippedAt_;  // index in out_->skipped
    int32_t parentNode_ = -1;                                 // the frame being read
};

}  // namespace

Error ParseText(const char* begin, const char* end, size_t base, const Limits& limits, Diag* diag,
                Mesh* out) {
    TextReader reader(begin, end, base, diag);
    Parser<TextReader> parser(reader, base, limits, diag, out);
    return parser.Run();
}

Error ParseBinary(const uint8_t* begin, const uint8_t* end, unsigned floatBytes, size_t base,
                  const Limits& limits, Diag* diag, Mesh* out) {
    BinaryReader reader(begin, end, floatBytes, base, diag);
    Parser<BinaryReader> parser(reader, base, limits, diag, out);
    return parser.Run();
}

}  // namespace xfile::detail
