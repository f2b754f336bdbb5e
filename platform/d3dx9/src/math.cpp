// Matrix builders. Row vectors: v' = v * M, translation in _41.._43.
#include <cmath>

#include "d3dx9.h"

D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* out) {
    *out = D3DMATRIX{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] +
                        a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    *out = r;  // out may alias a or b
    return out;
}

// (1, 0, 0) goes to (cos a, 0, -sin a): clockwise seen from +y looking down.
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->_11 = c;
    out->_13 = -s;
    out->_31 = s;
    out->_33 = c;
    return out;
}

namespace {

D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

D3DXVECTOR3 Normalize(const D3DXVECTOR3& v) {
    const float len = std::sqrt(Dot(v, v));
    if (len == 0.0f) return v;  // a degenerate basis stays zero, as on the home platform
    return {v.x / len, v.y / len, v.z / len};
}

}  // namespace

// Camera basis z = at - eye, x = up x z, y = z x x in the columns; the eye moves to
// the origin.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye,
                                      const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
    const D3DXVECTOR3 z = Normalize(Sub(*at, *eye));
    const D3DXVECTOR3 x = Normalize(Cross(*up, z));
    const D3DXVECTOR3 y = Cross(z, x);
    *out = D3DMATRIX{{{x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -Dot(x, *eye),
                       -Dot(y, *eye), -Dot(z, *eye), 1}}};
    return out;
}

// yScale = cot(fovy / 2), xScale = yScale / aspect; view depth zn maps to clip z 0 and
// zf to clip z = w; clip w is the view depth.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                              float zf) {
    const float yScale = 1.0f / std::tan(fovy / 2.0f);
    const float xScale = yScale / aspect;
    *out = D3DMATRIX{{{xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0,
                       -zn * zf / (zf - zn), 0}}};
    return out;
}
