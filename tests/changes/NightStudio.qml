import QtQuick 2.11
import Kinoset 1.0

// A host document whose root is a studio, in authored mode: "Night" dims
// the windows' subtree and swaps the poster's picture.
Kinoset {
    id: studio

    property string windows: "Windows"
    property int posterMesh: 0
    property alias dim: dim
    property alias poster: poster

    states: [
        State { name: "Day" },
        State {
            name: "Night"
            NodeOpacityChange { id: dim; nodeName: studio.windows; opacity: 0.5 }
            NodeTextureChange {
                id: poster
                nodeName: "Poster"
                meshIndex: studio.posterMesh
                textureSource: "file://" + sourceDir + "/examples/studio/testcard.png"
            }
        }
    ]
}
