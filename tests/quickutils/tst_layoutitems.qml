import QtQuick 2.11
import QtTest 1.2
import QtQuickUtils 1.0

TestCase {
    id: testCase
    name: "LayoutItems"
    when: windowShown
    // A TestCase is hidden by default; the fixtures are drawn inside it.
    visible: true
    width: 400
    height: 300

    Component {
        id: fitComponent
        Item {
            property alias fit: fit
            property alias child: child
            width: 400
            height: 200
            PreserveAspectFit {
                id: fit
                Item { id: child }
            }
        }
    }

    function test_fit_data() {
        return [
            { tag: "square", aspect: 1, rect: Qt.rect(100, 0, 200, 200) },
            { tag: "wide", aspect: 4, rect: Qt.rect(0, 50, 400, 100) },
            { tag: "same", aspect: 2, rect: Qt.rect(0, 0, 400, 200) },
            { tag: "narrow", aspect: 0.5, rect: Qt.rect(150, 0, 100, 200) },
        ]
    }

    function test_fit(data) {
        var holder = createTemporaryObject(fitComponent, testCase)
        holder.fit.aspect = data.aspect
        compare(Qt.rect(holder.fit.x, holder.fit.y, holder.fit.width, holder.fit.height), data.rect)
        compare(holder.child.width, data.rect.width)
        compare(holder.child.height, data.rect.height)
    }

    function test_fitFollowsParent() {
        var holder = createTemporaryObject(fitComponent, testCase)
        holder.fit.aspect = 1
        holder.height = 100
        compare(Qt.rect(holder.fit.x, holder.fit.y, holder.fit.width, holder.fit.height), Qt.rect(150, 0, 100, 100))
        compare(holder.child.width, 100)
    }

    Component {
        id: providerComponent
        Item {
            width: 60
            height: 20
            property alias offscreen: offscreen
            property alias provider: provider
            property alias view: view
            OffscreenItem {
                id: offscreen
                width: 60
                height: 20
                Rectangle { anchors.fill: parent; color: "orange" }
            }
            TextureProviderItem {
                id: provider
                textureProvider: offscreen
            }
            OffscreenItemView {
                id: view
                anchors.fill: parent
                source: provider
            }
        }
    }

    function test_textureProviderHandsOnTexture() {
        var holder = createTemporaryObject(providerComponent, testCase)
        compare(holder.provider.textureProvider, holder.offscreen)
        tryVerify(function() {
            var c = grabImage(holder).pixel(30, 10)
            return Math.abs(c.r - 1) < 0.02 && Math.abs(c.g - 0.647) < 0.02 && c.b < 0.02
        })
    }
}
