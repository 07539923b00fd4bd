// The window's side of the receive path: each channel's serial events. Received blocks go to
// the channel's receive path; a lost port is logged, closes the channel, takes an entry off the
// port list and, unless its download had finished, spoils the run's success; line errors are not
// acted on.
#include "app/main_zeq.h"

#include "app/port_discovery.h"
#include "base/format.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "state/ui_sink.h"
#include "protocol/operation_control.h"
#include "protocol/receive_path.h"
#include "serial/comm.h"

#include <QComboBox>

namespace {

// The hang-up of channel ch: said at once in the log, its port closes, its running operation ends
// as failed, the channel is no longer connected, and the first entry of the port list goes,
// whichever channel it was.
void ChannelHangup(TComm *comm, QComboBox *portList, int ch)
{
    // A programmer that finished its download restarts and drops off USB; any other loss means
    // a programmer of this run did not get the job.
    const bool failure = !Channels[ch].DownloadFinished;
    if (comm) {
        const std::string line = Format("the programmer's port was lost (%s)!", comm->CommName());
        if (failure)
            LogFailureLine(line, ch);
        else
            LogLine(line, ch);
        comm->CloseCommPort();
    }
    if (failure)
        PortLostBeforeDownload = 1;
    EndOperationAsFailed(ch);
    Channels[ch].Connected = 0;
    if (TGaugeModel *g = Ui().ChannelGauges(ch))
        g->SetEnabled(false);
    if (portList->count() > 0)
        portList->removeItem(0);
    if (portList->count() == 0)
        SetComboText(portList, QStringLiteral("Please connect the device......"));
}

} // namespace

void TProgrammerZeq::SPxComm1ReceiveData(TComm *, const uint8_t *Buffer, uint16_t BufferLength)
{
    ReceiveBlock(0, Buffer, BufferLength);
}
void TProgrammerZeq::SPxComm2ReceiveData(TComm *, const uint8_t *Buffer, uint16_t BufferLength)
{
    ReceiveBlock(1, Buffer, BufferLength);
}
void TProgrammerZeq::SPxComm3ReceiveData(TComm *, const uint8_t *Buffer, uint16_t BufferLength)
{
    ReceiveBlock(2, Buffer, BufferLength);
}
void TProgrammerZeq::SPxComm4ReceiveData(TComm *, const uint8_t *Buffer, uint16_t BufferLength)
{
    ReceiveBlock(3, Buffer, BufferLength);
}

void TProgrammerZeq::SPxComm1ReceiveError(TComm *, uint32_t) {}
void TProgrammerZeq::SPxComm2ReceiveError(TComm *, uint32_t) {}
void TProgrammerZeq::SPxComm3ReceiveError(TComm *, uint32_t) {}
void TProgrammerZeq::SPxComm4ReceiveError(TComm *, uint32_t) {}

void TProgrammerZeq::SPxComm1RequestHangup(TComm *) { ChannelHangup(SPxComm1, ComboBoxCOM, 0); }
void TProgrammerZeq::SPxComm2RequestHangup(TComm *) { ChannelHangup(SPxComm2, ComboBoxCOM, 1); }
void TProgrammerZeq::SPxComm3RequestHangup(TComm *) { ChannelHangup(SPxComm3, ComboBoxCOM, 2); }
void TProgrammerZeq::SPxComm4RequestHangup(TComm *) { ChannelHangup(SPxComm4, ComboBoxCOM, 3); }
