! Writes sequential unformatted records of mixed kinds, read back by the record tests.
program records_write
  implicit none
  integer, parameter :: iu = 10
  character(len=512) :: fname
  integer(kind=4) :: i4a, i4b
  integer(kind=8) :: i8
  integer(kind=1) :: i1
  real(kind=4) :: r4
  real(kind=8) :: r8, x(1000)
  character(len=16) :: tag
  character(len=100) :: fileid
  integer :: k

  call get_command_argument(1, fname)
  open(unit=iu, file=trim(fname), form='unformatted', status='replace', access='sequential')
  i4a = 42
  i4b = -7
  r4 = 1.5
  r8 = 3.141592653589793d0
  tag = 'gas'
  i8 = 123456789012345_8
  i1 = -3_1
  write(iu) i4a, i4b, r4, r8, tag, .true., .false., i8, i1
  do k = 1, size(x)
    x(k) = 0.1d0*k - 1.0d-3/k
  end do
  write(iu) x
  write(iu)
  fileid = 'FT:corvane reference file'
  write(iu) fileid
  write(iu) 0.1, 1.0e-30, -huge(1.0), tiny(1.0d0)
  close(iu)
end program records_write
