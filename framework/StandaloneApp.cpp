// The standalone pedal: JUCE's standalone window around the plug-in (the pedal's editor, an
// Options menu with the audio/MIDI settings, state kept between runs), with two decisions of our
// own: the audio system it starts on, and a guitar's one input into stereo.

#if JucePlugin_Build_Standalone

#include "framework/PedalPluginProcessor.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#if JUCE_JACK
 #include <dlfcn.h>
#endif

#include <memory>

namespace
{
#if JUCE_JACK
// libjack prints several lines on every failed attempt to reach a server. Without a server the
// pedal simply plays through ALSA, which is no error, so those lines would only alarm people.
void quietenJackWhenNoServerRuns()
{
    if (auto* library = dlopen ("libjack.so.0", RTLD_LAZY))
    {
        using MessageFunction = void (*) (const char*);
        using SetMessageFunction = void (*) (MessageFunction);
        const auto ignore = [] (const char*) {};

        for (const auto* name : { "jack_set_error_function", "jack_set_info_function" })
            if (auto* set = reinterpret_cast<SetMessageFunction> (dlsym (library, name)))
                set (ignore);
        // The library stays loaded: JUCE's JACK support uses it through the same handle.
    }
}
#endif

// The device a musician who runs a JACK server expects: the server's own ports, where the other
// audio programs already meet. Empty when no server runs (or JACK is missing), which leaves JUCE
// to open the default ALSA device.
juce::String runningJackDevice()
{
#if JUCE_JACK
    quietenJackWhenNoServerRuns();

    if (std::unique_ptr<juce::AudioIODeviceType> jack { juce::AudioIODeviceType::createAudioIODeviceType_JACK() })
    {
        jack->scanForDevices();
        const auto outputs = jack->getDeviceNames (false);
        if (! outputs.isEmpty())
            return outputs[jack->getDefaultDeviceIndex (false)];
    }
#endif
    return {};
}

class StandalonePedalApp : public juce::JUCEApplication
{
public:
    StandalonePedalApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        settings.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Audio settings saved by an earlier run (the musician's own choice) win over the JACK
        // server; JUCE restores them itself.
        auto* userSettings = settings.getUserSettings();

        // What the controls learnt is kept with the rest of the settings.
        MidiFootControl::standaloneSettings = userSettings;
        const auto preferredDevice = userSettings->containsKey ("audioSetup") ? juce::String() : runningJackDevice();

        // A guitar is one input: the pedal opens the first input of the interface and plays both
        // outputs, so a stereo mode is heard in stereo. The settings still offer a second input,
        // and the musician's choice is kept with the audio settings.
        using InsAndOuts = juce::StandaloneFilterWindow::PluginInOuts;
        const juce::Array<InsAndOuts> guitarIntoStereo { InsAndOuts { 1, 2 } };

        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            userSettings,
            false,
            preferredDevice,
            nullptr,
            guitarIntoStereo);
        window->setVisible (true);

        // Foot control listens to every MIDI input the musician enables under Options. The pedal it
        // steers is looked up for every message: "Reset to default state" makes the pedal afresh.
        window->pluginHolder->deviceManager.addMidiInputDeviceCallback ({}, &midiRelay);
    }

    void shutdown() override
    {
        if (window != nullptr)
            window->pluginHolder->deviceManager.removeMidiInputDeviceCallback ({}, &midiRelay);
        window = nullptr;
        MidiFootControl::standaloneSettings = nullptr;
        settings.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // An open dialog (the audio settings, a file chooser) closes first; then ask again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    juce::ApplicationProperties settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    MidiMessageRelay midiRelay { [this] (const juce::MidiMessage& message)
    {
        if (window != nullptr)
            if (auto* pedal = dynamic_cast<PedalPluginProcessor*> (window->pluginHolder->processor.get()))
                if (auto* footControl = pedal->getMidiFootControl())
                    footControl->handleMessage (message);
    } };
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new StandalonePedalApp(); }

#endif
