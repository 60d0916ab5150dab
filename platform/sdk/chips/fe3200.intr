# The fe3200 interrupt tree as the project describes it: the blocks, their
# interrupt registers and fields that the system's code names, in the shape
# the plug-in's tables take (platform/sdk/tools/intrgen.py has the format).
# Offsets are byte offsets within the block; SDK block numbers as the
# interrupt enable tables give them. Fields marked link= are the ones the
# device model sets when a link changes (sdk_link.h).

family fe3200 value=528 tag=FE3200 table=sfe_asic_intr_table rasq

# Blocks in block-id order (block id 0 is "None").
block ECI sdk=0
block OCCG sdk=1
block DCH_%d count=4 sdk=2
block DCL_%d count=4 sdk=6,8,9,10
block DCM_%d count=4 sdk=11
block DCMC sdk=15
block CCS_%d count=4 sdk=16
block RTP sdk=20
block MESH sdk=21
block MAC_%d count=36 sdk=22
block FSRD_%d count=12 sdk=58
block CMIC sdk=70
block DCL_%d_MEM count=4 sdk=72 rasq=DCL_%d_mem
block RTP_MEM sdk=76 rasq=RTP_mem
block FSRD_%d_MEM count=12 sdk=77 rasq=FSRD_%d_mem

# Every block's memory errors, first in each block's numbering.
reg OCCG,DCH_%d,DCL_%d,DCM_%d,DCMC,CCS_%d,RTP,MAC_%d,FSRD_%d Ecc_Interrupt_Register status=0x58 mask=0x5c test=0x60
  field 0 ParityErrInt class=2 handling=1 actions=9 threshold=0,10,1,9,1 sdkaction=9
  field 1 Ecc1BErrInt class=0 handling=1 actions=9 threshold=0,10,1,9,1
  field 2 Ecc2BErrInt class=1 handling=2 actions=9 threshold=0,120,100,10,1 sdkaction=25

reg OCCG Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
reg DCH_%d Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
  field 1 AltoP0Int class=5 handling=4 actions=0
  field 2 AltoP1Int class=5 handling=4 actions=0
  field 3 AltoP2Int class=5 handling=4 actions=0
  field 4 IfmFifoOvfP0Int class=4 handling=10 actions=9 id=127
  field 5 IfmFifoOvfP1Int class=4 handling=10 actions=9 id=128
  field 6 IfmFifoOvfP2Int class=4 handling=10 actions=9 id=129
  field 7 OutOfSyncInt class=4 handling=6 actions=10
  field 12 DropCellInt class=6 handling=6 dump=Cdma_Lp_Cells_Discard_Cnt:0x48c:4
reg DCL_%d Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
reg DCM_%d Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
reg DCMC Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
reg CCS_%d Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
reg RTP Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
  sub 1 General_Interrupt_Register
reg RTP General_Interrupt_Register status=0x424 mask=0x464 test=0x5a4
  field 0 LinkIntegrityChangedInt class=5 handling=9 link=topology
  field 1 UnicastTableChangedInt class=5 handling=9
reg MAC_%d Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
  sub 1 Fmac_Interrupt_Register_1
  sub 2 Fmac_Interrupt_Register_2
  sub 3 Fmac_Interrupt_Register_3
  sub 4 Fmac_Interrupt_Register_4
  sub 5 Fmac_Interrupt_Register_5
  sub 6 Fmac_Interrupt_Register_6
  sub 7 Fmac_Interrupt_Register_7
  sub 8 Fmac_Interrupt_Register_8
reg MAC_%d Fmac_Interrupt_Register_1 status=0x804 mask=0x844 test=0x884
  field 0 OofInt[4] class=5 handling=4
  field 4 LosInt[4] class=5 handling=4
reg MAC_%d Fmac_Interrupt_Register_2 status=0x808 mask=0x848 test=0x888
  field 0 DecErrInt[4] class=4 handling=4
  field 4 RxSigDetChangedInt[4] class=5 handling=4 link=signal
reg MAC_%d Fmac_Interrupt_Register_3 status=0x80c mask=0x84c test=0x88c
  field 0 TxFdrcIfFaultInt[4] class=1 handling=5
  field 4 TxFdrcIfErrInt[4] class=4 handling=5
reg MAC_%d Fmac_Interrupt_Register_4 status=0x810 mask=0x850 test=0x890
  field 0 RxLnklvlFcInt[4] class=5 handling=4
  field 4 LnkUpDownInt[4] class=5 handling=4 link=updown
reg MAC_%d Fmac_Interrupt_Register_5 status=0x814 mask=0x854 test=0x894
  field 0 WrongSizeInt[4] class=4 handling=6
  field 4 MisalignedInt[4] class=4 handling=6
reg MAC_%d Fmac_Interrupt_Register_6 status=0x818 mask=0x858 test=0x898
  field 0 RxCrcErrInt[4] class=4 handling=6
  field 4 RxCgmErrInt[4] class=4 handling=6
reg MAC_%d Fmac_Interrupt_Register_7 status=0x81c mask=0x85c test=0x89c
  field 0 TxOvfInt[4] class=4 handling=6
  field 4 RxOvfInt[4] class=4 handling=6
reg MAC_%d Fmac_Interrupt_Register_8 status=0x820 mask=0x860 test=0x8a0
  field 0 FecUncorrectableInt[4] class=4 handling=7
  field 4 FecCorrectableInt[4] class=11 handling=7
  field 8 RsFecSymErrInt[4] class=11 handling=7
reg FSRD_%d Interrupt_Register status=0x0 mask=0x40 test=0x8 summary
  sub 0 Ecc_Interrupt_Register
  sub 1 Fsrd_Quad_Interrupt_Register_0
  sub 2 Fsrd_Quad_Interrupt_Register_1
  sub 3 Fsrd_Quad_Interrupt_Register_2
reg FSRD_%d Fsrd_Quad_Interrupt_Register_0 status=0x400 mask=0x440 test=0x480
  field 0 SyncStatusChanged[4] class=5 handling=4 link=signal stride=12 base=0
  field 4 RxLosInt[4] class=5 handling=4
  field 8 QuadRxLosInt class=5 handling=4
  field 12 PllLockChanged class=5 handling=8
reg FSRD_%d Fsrd_Quad_Interrupt_Register_1 status=0x404 mask=0x444 test=0x484
  field 0 SyncStatusChanged[4] class=5 handling=4 link=signal stride=12 base=4
  field 4 RxLosInt[4] class=5 handling=4
  field 8 QuadRxLosInt class=5 handling=4
  field 12 PllLockChanged class=5 handling=8
reg FSRD_%d Fsrd_Quad_Interrupt_Register_2 status=0x408 mask=0x448 test=0x488
  field 0 SyncStatusChanged[4] class=5 handling=4 link=signal stride=12 base=8
  field 4 RxLosInt[4] class=5 handling=4
  field 8 QuadRxLosInt class=5 handling=4
  field 12 PllLockChanged class=5 handling=8

# The chip's top-level registers (the root's chain, in order).
reg CMIC CMIC_CMC0_IRQ_STAT3 status=0x3140c mask=0x31420 top
  blk 1 OCCG
  blk 2 DCH_%d 0..3
  blk 6 DCL_%d 0
  blk 8 DCL_%d 1..3
  blk 11 DCM_%d 0..3
  blk 15 DCMC
  blk 16 CCS_%d 0..3
  blk 20 RTP
  blk 22 MAC_%d 0..9
reg CMIC CMIC_CMC0_IRQ_STAT4 status=0x31410 mask=0x31424 top
  blk 0 MAC_%d 10..35
  blk 26 FSRD_%d 0..5
reg CMIC CMIC_CMC0_IRQ_STAT5 status=0x314b0 mask=0x314b8 top
  blk 0 FSRD_%d 6..11

# Registers of the register-access tables beyond the interrupt tree (the
# family statement's rasq): the ECI block's interrupt registers, and the DCH
# registers the plug-in reads (link bitmaps, pipes and FIFO depths).
rasq ECI Interrupt_Register 0x0 ro
rasq ECI Interrupt_Mask_Register 0x40
rasq ECI Ecc_Interrupt_Mask_Register 0x5c
rasq DCH_%d Alto_Link_Bitmap_0 0x840 width=8 ro
rasq DCH_%d Alto_Link_Bitmap_1 0x848 width=8 ro
rasq DCH_%d Alto_Link_Bitmap_2 0x850 width=8 ro
rasq DCH_%d Fifo_Depth_Type_0 0x428
rasq DCH_%d Fifo_Depth_Type_1 0x42c
rasq DCH_%d Pipe_Separation_Register 0x47c

rows DCH DCH_%d Interrupt_Register AltoP0Int,AltoP1Int,AltoP2Int flag=1 handler=sfe_dch_altop_intr_hdlr
rows RTP RTP General_Interrupt_Register LinkIntegrityChangedInt,UnicastTableChangedInt flag=0 handler=sfe_fe3200_topo_change_hdlr
rows FMAC_%d MAC_%d Interrupt_Register - flag=1 handler=sfe_fe3200_link_intr_hdlr
rows SRD_%d FSRD_%d Interrupt_Register - flag=1 handler=sfe_fe3200_link_intr_hdlr
