// The matrix builders against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <d3dx9.h>

namespace {

// Checks the D3DX matrix builders against numbers derived by hand, for row vectors: a point
// multiplies from the left and translation sits in the bottom row. Expected matrices are written
// out row by row as 16 floats and compared entry by entry with a small tolerance. The later tests
// chain the builders into a whole camera, follow points through the perspective divide to pixels,
// and multiply a matrix into itself.
constexpr float kEps = 1e-6f;

// Entry i is row i / 4, column i % 4. A failure prints the one-based field name, so i = 7 shows as
// _24.
void ExpectMatrix(const D3DXMATRIX& got, const float (&want)[16], float eps) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got.m[i / 4][i % 4], want[i], eps) << "_" << (i / 4 + 1) << (i % 4 + 1);
}

// [x y z 1] * M
void Apply(const D3DXMATRIX& m, const float (&v)[3], float (&out)[4]) {
    // The point's w is taken as 1, so the bottom row is added whole. out[3] is the w that callers
    // must divide by after a projection.
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + m.m[3][c];
}

TEST(MatrixRotationY, AnglesByHand) {
    struct Case {
        const char* name;
        float angle;
        float want[16];
    };
    // The sine and cosine of 45 degrees are both sqrt(1/2), about 0.7071.
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {"zero is identity", 0.0f, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"quarter turn", D3DX_PI / 2, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"eighth turn", D3DX_PI / 4, {h, 0, -h, 0, 0, 1, 0, 0, h, 0, h, 0, 0, 0, 0, 1}},
        {"half turn", D3DX_PI, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"negative zero", -0.0f, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX m;
        EXPECT_EQ(D3DXMatrixRotationY(&m, c.angle), &m);
        ExpectMatrix(m, c.want, kEps);
    }
    // A quarter turn sends +x to -z: clockwise seen from above.
    D3DXMATRIX m;
    D3DXMatrixRotationY(&m, D3DX_PI / 2);
    float out[4];
    Apply(m, {1, 0, 0}, out);
    EXPECT_NEAR(out[2], -1.0f, kEps);
}

TEST(MatrixLookAtLH, ProgramCamera) {
    const D3DXVECTOR3 eye(0, 3, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX m;
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    // z = (0, -3, 5)/sqrt(34), x = (1, 0, 0), y = z x x.
    const float a = 5.0f / std::sqrt(34.0f), b = 3.0f / std::sqrt(34.0f);
    // The axes stand in the columns, and the bottom row is minus the dot product of eye with each
    // axis. For z that is -(3 * -3 + -5 * 5) / sqrt(34) = sqrt(34), the distance from eye to
    // target.
    const float want[16] = {1, 0, 0, 0, 0, a, -b, 0, 0, b, a, 0, 0, 0, std::sqrt(34.0f), 1};
    ExpectMatrix(m, want, 1e-6f);
    EXPECT_NEAR(m._43, 5.8309519f, 1e-5f);
}

TEST(MatrixPerspectiveFovLH, ProgramLens) {
    float fov;
    // The bit pattern of the float nearest pi / 4, compared exactly below rather than within a
    // tolerance.
    const uint32_t bits = 0x3F490FDBu;
    std::memcpy(&fov, &bits, 4);
    EXPECT_EQ(fov, D3DX_PI / 4.0f);
    D3DXMATRIX m;
    D3DXMatrixPerspectiveFovLH(&m, fov, 1.0f, 1.0f, 100.0f);
    // s is 1 / tan(fov / 2) and q is far / (far - near). Depth 1 then maps to (q - q) / 1 = 0 and
    // depth 100 to (100q - q) / 100 = 1.
    const float s = 2.4142134f, q = 100.0f / 99.0f;
    const float want[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, q, 1, 0, 0, -q, 0};
    ExpectMatrix(m, want, 1e-6f);
    // Aspect divides the x scale only.
    D3DXMatrixPerspectiveFovLH(&m, fov, 4.0f / 3.0f, 1.0f, 100.0f);
    EXPECT_NEAR(m._11, s * 0.75f, 1e-6f);
    EXPECT_NEAR(m._22, s, 1e-6f);
}

// The whole camera: the origin lands at the centre of an 800 x 600 picture at depth
// 0.83687, (1, 0, 0) at x 565.61 and (0, 1, 0) at y 183.18.
TEST(Matrices, ProgramSceneToScreen) {
    D3DXMATRIX world, view, proj, wv, wvp;
    D3DXMatrixRotationY(&world, 0.0f);
    const D3DXVECTOR3 eye(0, 3, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 1.0f, 1.0f, 100.0f);
    // With row vectors the first transform stands on the left: world, then view, then projection.
    D3DXMatrixMultiply(&wv, &world, &view);
    D3DXMatrixMultiply(&wvp, &wv, &proj);
    struct Case {
        float v[3];
        float sx, sy, z;
    };
    const Case cases[] = {{{0, 0, 0}, 400.0f, 300.0f, 0.836870f},
                          {{1, 0, 0}, 565.61f, 300.0f, -1},
                          {{0, 1, 0}, 400.0f, 183.18f, -1}};
    for (const Case& c : cases) {
        float clip[4];
        Apply(wvp, c.v, clip);
        EXPECT_NEAR(400 + 400 * clip[0] / clip[3], c.sx, 0.01f);
        // Screen y grows downwards while clip y grows upwards, hence the minus.
        EXPECT_NEAR(300 - 300 * clip[1] / clip[3], c.sy, 0.01f);
        // A z of -1 in the table means that the depth is not checked for that point.
        if (c.z >= 0) {
            EXPECT_NEAR(clip[2] / clip[3], c.z, 1e-5f);
        }
    }
}

TEST(MatrixMultiply, OutputMayAliasInput) {
    D3DXMATRIX a, b;
    D3DXMatrixRotationY(&a, 0.3f);
    D3DXMatrixRotationY(&b, 0.4f);
    // The product overwrites its own left operand, so writing entries before all inputs are read
    // would spoil later ones. Turns about one axis add up, 0.3 + 0.4 = 0.7, which gives the
    // expected matrix.
    D3DXMatrixMultiply(&a, &a, &b);
    D3DXMATRIX want;
    D3DXMatrixRotationY(&want, 0.7f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i / 4][i % 4], want.m[i / 4][i % 4], 1e-6f);
}

}  // namespace
