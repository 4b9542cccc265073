#version 440
// A soft glow around a rounded rectangle, worked out per pixel from the distance to the
// rectangle's edges: no texture and no offscreen copy. The item is larger than the rectangle by
// the glow's reach on every side; relativeSize is the fading part's share of the item's size.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;        // premultiplied
    float relativeSizeX;
    float relativeSizeY;
    float spread;      // half the strengthened share near the edges
};

float linearstep(float e0, float e1, float x)
{
    return clamp((x - e0) / (e1 - e0), 0.0, 1.0);
}

void main()
{
    float alpha = smoothstep(0.0, relativeSizeX, 0.5 - abs(0.5 - qt_TexCoord0.x))
                * smoothstep(0.0, relativeSizeY, 0.5 - abs(0.5 - qt_TexCoord0.y));
    float strength = linearstep(spread, 1.0 - spread, alpha);
    fragColor = color * qt_Opacity * strength * strength;
}
