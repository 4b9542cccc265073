#version 440
// A disc filling the item, antialiased at its rim, coloured by a radial gradient of three stops
// whose centre and reach are given in pixels.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;     // in pixels
    vec2 centre;       // the gradient's centre, in pixels
    float reach;       // the distance from the centre at which the last stop is reached
    float midPosition; // the position (0..1) of the middle stop
    vec4 inner;        // premultiplied colours at 0, at midPosition and at 1
    vec4 midColor;
    vec4 outer;
};

void main()
{
    vec2 p = qt_TexCoord0 * itemSize;
    float t = clamp(length(p - centre) / max(reach, 1e-4), 0.0, 1.0);
    vec4 c = t < midPosition ? mix(inner, midColor, t / max(midPosition, 1e-4))
                             : mix(midColor, outer, (t - midPosition) / max(1.0 - midPosition, 1e-4));
    float r = 0.5 * min(itemSize.x, itemSize.y);
    float coverage = clamp(0.5 - (length(p - 0.5 * itemSize) - r), 0.0, 1.0);
    fragColor = c * coverage * qt_Opacity;
}
