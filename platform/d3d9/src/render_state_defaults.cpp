// Render-state defaults of a new device, as Direct3D 9 documents them.
#include <cstring>

#include "objects.h"

namespace d3d9 {
namespace {

// Builds one constant table of render-state defaults, indexed by state id, and answers two
// questions from it: what a new device starts with, and which ids exist. The list of pairs is
// spread into the table on first use, the wrap states are marked as existing, and the float
// defaults are then written over the list's zeros as raw bits. The depth-test default depends on
// the device, so it is set in the caller's copy and never in the shared table.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

// An entry also makes its state exist: an id that is neither listed nor one of the sixteen wrap
// states is reported as unknown. The id is used as an array index without a check, so it must stay
// below kRenderStateCount.
struct Default {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// ZENABLE is filled in from the presentation parameters.
const Default kDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FILLMODE, 3},   // solid
    {D3DRS_SHADEMODE, 2},  // Gouraud
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, 2},   // one
    {D3DRS_DESTBLEND, 1},  // zero
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, 0},
    {D3DRS_FOGSTART, 0},  // 0.0f
    {D3DRS_FOGEND, 0},    // 1.0f, below
    {D3DRS_FOGDENSITY, 0},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, 1},  // keep
    {D3DRS_STENCILZFAIL, 1},
    {D3DRS_STENCILPASS, 1},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, 0},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, 1},   // colour 1
    {D3DRS_SPECULARMATERIALSOURCE, 2},  // colour 2
    {D3DRS_AMBIENTMATERIALSOURCE, 0},   // material
    {D3DRS_EMISSIVEMATERIALSOURCE, 0},  // material
    {D3DRS_VERTEXBLEND, 0},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, 0},
    {D3DRS_POINTSIZE_MIN, 0},
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, 0},
    {D3DRS_POINTSCALE_B, 0},
    {D3DRS_POINTSCALE_C, 0},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu},
    {D3DRS_PATCHEDGESTYLE, 0},
    {D3DRS_DEBUGMONITORTOKEN, 0},
    {D3DRS_POINTSIZE_MAX, 0},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0x0000000Fu},
    {D3DRS_TWEENFACTOR, 0},
    {D3DRS_BLENDOP, 1},         // add
    {D3DRS_POSITIONDEGREE, 3},  // cubic
    {D3DRS_NORMALDEGREE, 1},    // linear
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
    {D3DRS_MINTESSELLATIONLEVEL, 0},
    {D3DRS_MAXTESSELLATIONLEVEL, 0},
    {D3DRS_ADAPTIVETESS_X, 0},
    {D3DRS_ADAPTIVETESS_Y, 0},
    {D3DRS_ADAPTIVETESS_Z, 0},
    {D3DRS_ADAPTIVETESS_W, 0},
    {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
    {D3DRS_CCW_STENCILFAIL, 1},
    {D3DRS_CCW_STENCILZFAIL, 1},
    {D3DRS_CCW_STENCILPASS, 1},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0x0000000Fu},
    {D3DRS_COLORWRITEENABLE2, 0x0000000Fu},
    {D3DRS_COLORWRITEENABLE3, 0x0000000Fu},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFFu},
    {D3DRS_SRGBWRITEENABLE, 0},
    {D3DRS_DEPTHBIAS, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLENDALPHA, 2},
    {D3DRS_DESTBLENDALPHA, 1},
    {D3DRS_BLENDOPALPHA, 1},
};

// The separate exists flags are needed because zero is a valid default: fog colour is 0 and
// exists, while an unlisted id also reads 0 but does not.
struct Table {
    DWORD values[kRenderStateCount] = {};
    bool exists[kRenderStateCount] = {};
    Table() {
        for (const Default& d : kDefaults) {
            values[d.state] = d.value;
            exists[d.state] = true;
        }
        // Cylindrical texture wrapping, WRAP0..7 and WRAP8..15, all off.
        for (unsigned i = 0; i < 8; ++i) exists[D3DRS_WRAP0 + i] = exists[D3DRS_WRAP8 + i] = true;
        // These lines must follow the loop, which would otherwise put the list's 0 back. A float
        // state keeps its bit pattern in the DWORD, so 1.0f is stored as 0x3F800000, not as the
        // integer 1.
        values[D3DRS_FOGEND] = FloatBits(1.0f);
        values[D3DRS_FOGDENSITY] = FloatBits(1.0f);
        values[D3DRS_POINTSIZE] = FloatBits(1.0f);
        values[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
        values[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
        values[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
        values[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
        values[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
        values[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
    }
};

// Built at the first call and shared from then on; C++ guarantees a single construction even when
// threads arrive together.
const Table& Defaults() {
    static const Table table;
    return table;
}

}  // namespace

void FillDefaultRenderStates(DWORD* states, bool autoDepth) {
    // The caller's array must hold all kRenderStateCount entries, as the whole table is copied,
    // unknown ids included.
    std::memcpy(states, Defaults().values, sizeof(DWORD) * kRenderStateCount);
    // Set after the copy, which has just written the list's D3DZB_FALSE here.
    states[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
}

// The range test comes first and guards the array read: 100000 stops there, while 1 is in range
// but has no entry.
bool IsRenderState(DWORD state) { return state < kRenderStateCount && Defaults().exists[state]; }

}  // namespace d3d9
